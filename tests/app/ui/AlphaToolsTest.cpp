// The window's alpha aids: the histogram strip over the slider, the clipboard
// with alpha, and the pixel readout's alpha, driven as a person would.
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QMimeData>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QToolTip>
#include <memory>

#include "WindowTestSupport.h"
#include "app/ui/AlphaHistogram.h"
#include "app/ui/Application.h"
#include "app/ui/ImageView.h"
#include "app/ui/MainForm.h"
#include "app/ui/Settings.h"

using namespace draxl;
using namespace draxl::test;

namespace {

// Alpha values of the ramp: two pixels share 128.
const std::vector<uint8_t> kAlphas{0, 1, 127, 128, 128, 254, 255};

std::vector<Rgba> RampRow()
{
    std::vector<Rgba> row;
    for (uint8_t alpha : kAlphas) row.push_back({200, 100, 50, alpha});
    return row;
}

}  // namespace

class AlphaToolsTest : public WindowSuite {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString ramp_;
    QString opaque_;

    void MouseUpAt(int threshold)
    {
        auto* slider = Child<QSlider>("ThresholdBar");
        slider->setValue(threshold);
        QTest::mouseRelease(slider, Qt::LeftButton);
        Settle();
    }
    void Trigger(const char* action)
    {
        Child<QAction>(action)->trigger();
        Settle();
    }
    static void OfferPng(const QByteArray& png)
    {
        auto* data = new QMimeData;
        data->setData(QStringLiteral("image/png"), png);
        QGuiApplication::clipboard()->setMimeData(data);
        Settle();
    }
    // The image/png on the clipboard, read by the library.
    static std::vector<Rgba> ClipboardPngRow()
    {
        const QByteArray png =
            QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("image/png"));
        TMemoryStream stream(std::vector<uint8_t>(png.begin(), png.end()));
        TPNGObject image;
        image.ReadFromStream(stream);
        return RowOf(image);
    }

    // The tooltip the strip shows for the pointer over column x.
    QString StripToolTipAt(int x) const
    {
        auto* strip = Child<TAlphaHistogram>("AlphaHistogram");
        const QPoint pos(x, strip->height() / 2);
        QHelpEvent help(QEvent::ToolTip, pos, strip->mapToGlobal(pos));
        QCoreApplication::sendEvent(strip, &help);
        return help.isAccepted() ? QToolTip::text() : QString();
    }
    // The strip's tooltip over the middle of value's bar.
    QString StripToolTipOf(int value) const
    {
        auto* strip = Child<TAlphaHistogram>("AlphaHistogram");
        return StripToolTipAt((strip->ColumnOf(value) + strip->ColumnOf(value + 1)) / 2);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        ramp_ = WriteRgbaRow(dir_, QStringLiteral("ramp.png"), RampRow());
        opaque_ = WriteFile(dir_, QStringLiteral("opaque.png"),
                            AsByteArray(MakePng(2, 1, 8, 2, {0, 1, 2, 3, 4, 5, 6})));
        QVERIFY(!ramp_.isEmpty() && !opaque_.isEmpty());
    }

    void init()
    {
        TSettings().clear();
        form_ = std::make_unique<TForm1>();
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    }

    void cleanup() { form_.reset(); }

    // --- the histogram strip ---

    void stripCountsTheOpenedImagesAlphaValues()
    {
        QVERIFY(StripToolTipOf(128).isEmpty());  // nothing before the first open
        QVERIFY(OpenAndWait(ramp_));
        QCOMPARE(StripToolTipOf(128), QStringLiteral("alpha 128: 2 pixels"));
        QCOMPARE(StripToolTipOf(254), QStringLiteral("alpha 254: 1 pixel"));
        QCOMPARE(StripToolTipOf(100), QStringLiteral("alpha 100: 0 pixels"));
        // A threshold step changes the working copy, never the counts.
        Child<QSlider>("ThresholdBar")->setValue(200);
        Settle();
        QCOMPARE(StripToolTipOf(128), QStringLiteral("alpha 128: 2 pixels"));

        QVERIFY(OpenAndWait(opaque_));
        QVERIFY(StripToolTipOf(128).isEmpty());
    }

    // The marker stands where the bars of the values below the threshold end,
    // whether the slider moves by keyboard, by the spin box or by code.
    void stripMarksTheThresholdInStepWithTheSlider()
    {
        QVERIFY(OpenAndWait(ramp_));
        auto* strip = Child<TAlphaHistogram>("AlphaHistogram");
        auto* slider = Child<QSlider>("ThresholdBar");
        const QRgb marker = strip->palette().color(QPalette::Highlight).rgb();
        auto markedAt = [&](int value) {
            return strip->grab().toImage().pixel(strip->ColumnOf(value), strip->height() / 2) ==
                   marker;
        };
        slider->setValue(128);
        QTest::keyClick(slider, Qt::Key_Right);
        Settle();
        QCOMPARE(strip->Threshold(), 129);
        QVERIFY(markedAt(129));
        QVERIFY(!markedAt(128));
        Child<QWidget>("ThresholdSpin")->setProperty("value", 7);
        Settle();
        QCOMPARE(strip->Threshold(), 7);
        QVERIFY(markedAt(7));
    }

    // At the narrowest window every alpha value keeps a column of its own,
    // beside the widest caption and clear of the slider's row.
    void stripIsReadableAtTheNarrowestWindow()
    {
        form_->resize(form_->minimumWidth(), form_->height());
        Settle();
        auto* strip = Child<TAlphaHistogram>("AlphaHistogram");
        auto* box = Child<QGroupBox>("GroupBox1");
        QTRY_COMPARE(box->width(), form_->centralWidget()->width() - 14);
        QVERIFY(strip->BarsRect().width() >= 256);
        QVERIFY(strip->height() >= 8);
        QVERIFY(strip->parentWidget()->rect().contains(strip->geometry()));
        QVERIFY(strip->geometry().bottom() < box->y() + box->contentsRect().top());

        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = QStringLiteral("Порог - 255");
        option.lineWidth = 1;
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        const QRect caption = box->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                           QStyle::SC_GroupBoxLabel, box);
        QVERIFY(!strip->geometry().intersects(caption.translated(box->pos())));
    }
    // --- the clipboard with alpha ---

    // Copy offers the bitmap and the PNG with the alpha a mouse release keeps,
    // also after a keyboard step dropped it from the preview; pasting that
    // PNG back gives an image the threshold works on.
    void copyAndPasteKeepTheAlpha()
    {
        QVERIFY(OpenAndWait(ramp_));
        std::vector<Rgba> kept = RampRow();
        for (int i = 0; i < 5; ++i) kept[size_t(i)] = {0, 0, 0, kAlphas[size_t(i)]};
        MouseUpAt(200);
        Trigger("Copy1");
        const QMimeData* offered = QGuiApplication::clipboard()->mimeData();
        QVERIFY(offered->hasImage());
        QCOMPARE(ClipboardPngRow(), kept);

        Child<QSlider>("ThresholdBar")->setValue(199);
        QTest::keyClick(Child<QSlider>("ThresholdBar"), Qt::Key_Right);
        Settle();
        QVERIFY(form_->WorkingImage().AlphaRow(0) == nullptr);  // the preview is opaque
        Trigger("Copy1");
        QCOMPARE(ClipboardPngRow(), kept);

        QVERIFY(OpenAndWait(opaque_));
        QVERIFY(Child<QAction>("Paste1")->isEnabled());
        Trigger("Paste1");
        QCOMPARE(Title(), QStringLiteral("DRAXL - pasted image*"));
        QCOMPARE(RowOf(form_->SourceImage()), kept);
        QCOMPARE(StripToolTipOf(128), QStringLiteral("alpha 128: 2 pixels"));
        MouseUpAt(255);
        QCOMPARE(RowOf(form_->WorkingImage()).back(), (Rgba{200, 100, 50, 255}));
        QCOMPARE(RowOf(form_->WorkingImage())[5], (Rgba{0, 0, 0, 254}));
    }

    // A PNG another program put there, here one Qt wrote, keeps its alpha,
    // even where a bitmap is offered beside it.
    void foreignPngPastesWithItsAlpha()
    {
        QImage image(2, 1, QImage::Format_ARGB32);
        image.setPixel(0, 0, qRgba(10, 20, 30, 40));
        image.setPixel(1, 0, qRgba(50, 60, 70, 255));
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
        auto* data = new QMimeData;
        data->setImageData(QImage(5, 5, QImage::Format_RGB32));
        data->setData(QStringLiteral("image/png"), png);
        QGuiApplication::clipboard()->setMimeData(data);
        Settle();

        Trigger("Paste1");
        QCOMPARE(RowOf(form_->SourceImage()),
                 (std::vector<Rgba>{{10, 20, 30, 40}, {50, 60, 70, 255}}));
        MouseUpAt(41);
        QCOMPARE(RowOf(form_->WorkingImage()),
                 (std::vector<Rgba>{{0, 0, 0, 40}, {50, 60, 70, 255}}));
    }

    void damagedPngLeavesTheWindowAsItWas()
    {
        QVERIFY(OpenAndWait(ramp_));
        MouseUpAt(128);
        const std::vector<Rgba> working = RowOf(form_->WorkingImage());
        QFile file(ramp_);
        QVERIFY(file.open(QIODevice::ReadOnly));
        OfferPng(file.readAll().chopped(20));  // cut inside the image data

        ErrorBoxCatcher errors;
        AnswerNextMessageBox(QMessageBox::Discard);  // the paste fails: nothing is lost
        Trigger("Paste1");
        QTRY_COMPARE(errors.messages.size(), 1);
        QVERIFY2(errors.messages[0].startsWith(QStringLiteral("Could not paste")),
                 qPrintable(errors.messages[0]));
        QCOMPARE(Title(), QStringLiteral("DRAXL - ramp.png*"));
        QCOMPARE(RowOf(form_->SourceImage()), RampRow());
        QCOMPARE(RowOf(form_->WorkingImage()), working);
        QCOMPARE(StripToolTipOf(128), QStringLiteral("alpha 128: 2 pixels"));
        MouseUpAt(255);  // still usable
        QCOMPARE(RowOf(form_->WorkingImage())[5], (Rgba{0, 0, 0, 254}));
    }

    // --- the pixel readout ---

    void pixelReadoutShowsThePaletteEntrysAlpha()
    {
        const QString indexed = WriteIndexedPair(dir_, QStringLiteral("indexed.png"));
        QVERIFY(OpenAndWait(indexed));
        auto* view = Child<TImageView>("Image1");
        QTest::mouseMove(view, QPoint(0, 0));
        QVERIFY2(Child<QLabel>("PixelLabel")->text().endsWith(QStringLiteral(": 1 2 3 9")),
                 qPrintable(Child<QLabel>("PixelLabel")->text()));
        QTest::mouseMove(view, QPoint(1, 0));
        QVERIFY2(Child<QLabel>("PixelLabel")->text().endsWith(QStringLiteral(": 4 5 6 255")),
                 qPrintable(Child<QLabel>("PixelLabel")->text()));
    }

    // --- the clean-up rules ---

    // The list and the box take their words from the rule table, in the
    // desktop's language, the default first; the status line too.
    void cleanupRulesSpeakTheDesktopsLanguage()
    {
        form_.reset();
        TApplication::SetLanguage(QLocale(QStringLiteral("ru_RU")));
        form_ = std::make_unique<TForm1>();
        form_->show();
        auto* list = Child<QComboBox>("HiddenFillBox");
        QStringList items;
        for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
        TApplication::SetLanguage(kNoLanguage);
        QCOMPARE(items, (QStringList{QStringLiteral("Зачернить"), QStringLiteral("Залить…"),
                                     QStringLiteral("Растекание"), QStringLiteral("Очистить")}));
        QCOMPARE(list->currentIndex(), 0);
        QCOMPARE(Child<QCheckBox>("BinaryAlphaBox")->text(), QStringLiteral("&Двоичная альфа"));
    }
};

DRAXL_WINDOW_TEST_MAIN(AlphaToolsTest)
#include "AlphaToolsTest.moc"
