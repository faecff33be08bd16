// The window driven as a person would: menu commands, the slider by keyboard
// and by mouse, dialogs, drops and the clipboard, with the files it writes
// read back by the library.
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <QtEndian>
#include <memory>

#include "WindowTestSupport.h"
#include "app/ui/FileJob.h"
#include "app/ui/ImageView.h"
#include "app/ui/MainForm.h"
#include "app/ui/MyTrackBar.h"
#include "app/ui/PictureDialogs.h"
#include "app/ui/RecentFiles.h"
#include "app/ui/SaveProgress.h"
#include "app/ui/Settings.h"
#include "support/ImageHelpers.h"

using namespace draxl;
using namespace draxl::test;

// Lets a data row carry a whole expected pixel row: without this declaration
// QTest::addColumn<std::vector<Rgba>> and QFETCH of that type in the below-the-threshold table
// would not compile.
Q_DECLARE_METATYPE(std::vector<Rgba>)

namespace {

// The colour of every ramp pixel, so any pixel that no threshold blackens reads back as 200, 100,
// 50 with its own alpha.
constexpr Rgba kColour{200, 100, 50, 255};
constexpr Rgba kBlack{0, 0, 0, 255};
// The third pixel of hidden.png. Its alpha of 200 stays above the threshold of 150 in every hidden
// test, so no rule changes it, and its colour is the one Bleed spreads to the hidden pixels.
constexpr Rgba kVisible{100, 50, 25, 200};
// Alpha rises along the row, so a threshold blackens a leading run of it.
const std::vector<uint8_t> kAlphas{0, 1, 127, 128, 254, 255};

// Six pixels, one per entry of kAlphas and in the same order, so pixel i has alpha kAlphas[i] and
// the colour kColour.
std::vector<Rgba> RampRow()
{
    std::vector<Rgba> row;
    for (uint8_t alpha : kAlphas) row.push_back({kColour.red, kColour.green, kColour.blue, alpha});
    return row;
}

// The ramp with its first blackened pixels black; alpha kept or all 255.
std::vector<Rgba> Blackened(int blackened, bool alphaKept)
{
    // Starts from the ramp as written to ramp.png, so the result can be compared with a row read
    // back by the library. For example, Blackened(3, false) is three pixels {0, 0, 0, 255}
    // followed by three pixels {200, 100, 50, 255}.
    std::vector<Rgba> row = RampRow();
    for (size_t i = 0; i < row.size(); ++i) {
        // Only the colour goes to black; the pixel keeps its alpha, as a mouse change leaves it.
        if (int(i) < blackened) row[i] = {0, 0, 0, row[i].alpha};
        // Applies to every pixel, blackened or not: an RGB save writes alpha 255 across the whole
        // row.
        if (!alphaKept) row[i].alpha = 255;
    }
    return row;
}

// Counts the alphas strictly below the threshold. Because kAlphas rises, the count is also the
// length of the leading run that is blackened. For threshold 128 the alphas 0, 1 and 127 count,
// giving 3, while 128 itself stays. Threshold 129 gives 4 and threshold 255 gives 5.
int BlackenedBy(int threshold)
{
    return int(std::count_if(kAlphas.begin(), kAlphas.end(),
                             [threshold](uint8_t alpha) { return alpha < threshold; }));
}

// Finds the point where a press grabs the handle instead of paging the slider. The style's handle
// rectangle is computed from the slider's own orientation, range and position.
QPoint HandleCentre(TMyTrackBar& slider)
{
    QStyleOptionSlider option;
    option.initFrom(&slider);
    option.orientation = slider.orientation();
    option.minimum = slider.minimum();
    option.maximum = slider.maximum();
    // Both the drawn position and the value are set, so the rectangle matches where the handle
    // stands now, even while it is being dragged.
    option.sliderPosition = slider.sliderPosition();
    option.sliderValue = slider.value();
    option.subControls = QStyle::SC_SliderHandle;
    return slider.style()
        ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider)
        .center();
}

// Reads the file back with the library and returns the IHDR colour type. By the PNG standard, 2
// means RGB without alpha and 6 means RGBA, which are the two values the tests expect from Save.
uint8_t ColourTypeOf(const QString& fileName)
{
    TPNGObject image;
    ReadFile(image, fileName);
    return image.HeaderChunk().ColorType;
}

// What the view draws of the image: the part it shows.
const TPNGObject& Shown(const TForm1& form)
{
    // The dynamic_cast to a reference throws std::bad_cast if the view holds a graphic of another
    // kind. The graphic is dereferenced, so callers use this only once an image is shown.
    return dynamic_cast<const TPNGObject&>(
        *form.findChild<TImageView*>(QStringLiteral("Image1"))->VisiblePart().graphic);
}

// The caption under the open dialog's preview: the image's size once read.
QString PreviewCaption(const QFileDialog& dialog)
{
    // Looks at every label of the dialog and returns the first one that shows either the reading
    // state or a size with ×. It returns an empty string while no such label exists.
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Reading…") || label->text().contains(u'×'))
            return label->text();
    return {};
}

// ramp.png's bytes damaged: its image data's CRC broken, or the file cut
// short inside the image data.
QByteArray Damaged(QByteArray png, const QString& how)
{
    // The 8 signature bytes plus the IHDR chunk's 25 bytes: 4 for the length, 4 for the type, 13
    // of data and 4 of CRC. The offset lands on the chunk that ramp.png holds right after IHDR,
    // which this helper treats as the image data.
    constexpr int kIdatStart = 8 + 25;  // after the signature and IHDR
    // A chunk's length is its first 4 bytes, stored big-endian.
    const auto dataLength = qFromBigEndian<quint32>(png.constData() + kIdatStart);
    if (how == QStringLiteral("crc")) {
        // The CRC begins after the 4 length bytes, the 4 type bytes and the data. Flipping one bit
        // of its first byte breaks the sum but keeps the file's size and layout.
        png[kIdatStart + 8 + int(dataLength)] ^= 0x01;
        return png;
    }
    // Keeps the signature, IHDR, the image data chunk's header and half of its data; its CRC and
    // everything after it are lost. For a data length of 20 the file is cut to 33 + 8 + 10 = 51
    // bytes.
    return png.left(kIdatStart + 8 + int(dataLength) / 2);
}

}  // namespace

// Each test slot gets a fresh TForm1 built over cleared settings, and the window is destroyed
// after the slot. The shared fixture files are written once for the whole run.
class FormTest : public WindowSuite {
    Q_OBJECT

private:
    // Every file the tests write goes here, and the folder lives for the whole run. Names that
    // several slots use, such as saved.png or wide.png, are overwritten rather than removed.
    QTemporaryDir dir_;
    QString ramp_;
    QString hidden_;  // two pixels below a threshold of 150, one above

    // hidden.png after a mouse release at 150 with the default Blacken choice. The first two
    // pixels turn black but keep alpha 0 and 100, and kVisible is left as it was.
    static std::vector<Rgba> HiddenBlackened() { return {{0, 0, 0, 0}, {0, 0, 0, 100}, kVisible}; }
    // Chooses what happens below the threshold, as a click in the list does.
    void ChooseBelow(const QString& text)
    {
        // The choice is looked up by its shown text, so it follows the window's language; the
        // callers pass the English texts.
        auto* box = Child<QComboBox>("HiddenFillBox");
        const int index = box->findText(text);
        // QVERIFY in a helper returns from the helper only: a missing text records a failure and
        // no choice is made.
        QVERIFY(index >= 0);
        box->setCurrentIndex(index);
        // setCurrentIndex alone emits currentIndexChanged but not activated. The manual emit is
        // what makes the window react as to a click, and Fill… then opens its colour dialog.
        emit box->activated(index);
    }

    // nodiscard makes each caller wrap the wait in QVERIFY, so a save that never ends fails the
    // test instead of letting it go on.
    [[nodiscard]] bool SaveAndWait(const QString& fileName)
    {
        // Save only starts the job; the file exists once the suite's Idle reports the job has
        // ended.
        form_->Save(fileName);
        return Idle();
    }
    // Keys as a person types them: to the window, so the focused control,
    // the shortcuts and the window's filter all see them.
    void Type(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Sent to the QWindow rather than to a widget, so the key goes through the application's
        // delivery to the focus widget, the shortcuts and the window's event filter.
        QTest::keyClick(form_->windowHandle(), Qt::Key(key), modifiers);
        Settle();
    }
    [[nodiscard]] bool Activate()
    {
        // Keys typed at the window reach the focus widget and the shortcuts only while the window
        // is active; the wait returns false if activation does not come in time.
        form_->activateWindow();
        return QTest::qWaitForWindowActive(form_.get());
    }
    // The image pixel under the middle of the view.
    QPoint CentrePixel() const
    {
        const auto* box = Child<QScrollArea>("ScrollBox1");
        const auto* view = Child<TImageView>("Image1");
        // The viewport's centre, moved into the view's coordinates by taking away the view's
        // offset inside the viewport and then divided by the zoom, gives image coordinates. For
        // example, at zoom 2 with the view at (-100, 0) and a viewport centre of (200, 50), the
        // result is (150, 25).
        const QPointF at =
            (QRectF(box->viewport()->rect()).center() - QPointF(view->pos())) / view->Zoom();
        // Truncation picks the pixel that contains the point, since image coordinates here are
        // never negative.
        return QPoint(int(at.x()), int(at.y()));
    }
    QString Big(int width, int height)
    {
        // An 8-bit grey image (colour type 0) whose rows are each one filter byte plus width zero
        // samples, so a 3000 × 2000 image costs 3001 × 2000 bytes. Putting the size in the name
        // keeps different sizes from overwriting each other.
        return WriteFile(dir_, QStringLiteral("big%1x%2.png").arg(width).arg(height),
                         AsByteArray(MakePng(uint32_t(width), uint32_t(height), 8, 0,
                                             Bytes(size_t(width + 1) * size_t(height)))));
    }
    static QString Text(QPoint p) { return QStringLiteral("%1, %2").arg(p.x()).arg(p.y()); }
    // The status line that tells what the threshold did to the image, which frame shows and what
    // it cannot apply.
    QString EffectText() const { return Child<QLabel>("EffectLine")->text(); }

    // A mouse change as the window sees it. setValue moves the slider with no press, and the
    // release that follows is what marks the change as made by mouse. After such a change Save
    // keeps the alpha, colour type 6, where a keyboard step makes Save write RGB.
    void MouseUpAt(int threshold)
    {
        Child<TMyTrackBar>("ThresholdBar")->setValue(threshold);
        QTest::mouseRelease(Child<TMyTrackBar>("ThresholdBar"), Qt::LeftButton);
        Settle();
    }

private slots:
    // Fixtures shared by all the slots: ramp.png with six alpha steps, and hidden.png with alphas
    // 0, 100 and 200.
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        ramp_ = WriteRgbaRow(dir_, QStringLiteral("ramp.png"), RampRow());
        QVERIFY(!ramp_.isEmpty());
        // The first two pixels carry the colour 9, 9, 9 that Fill, Bleed and Clear must replace,
        // so each rule's result differs from Blacken's.
        hidden_ = WriteRgbaRow(dir_, QStringLiteral("hidden.png"),
                               {{9, 9, 9, 0}, {9, 9, 9, 100}, kVisible});
    }

    // Settings are cleared before the window is built, so each slot starts as on a first run: no
    // recent files, no zoom mode, no remembered folders, colour or background.
    void init()
    {
        TSettings().clear();
        form_ = std::make_unique<TForm1>();
        form_->show();
        // Geometry checks and grabs need a window that is really shown, not just one that was
        // asked to show.
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    }

    void cleanup()
    {
        // The window goes first, so a window built in Russian is gone before the language is reset
        // for the next slot.
        form_.reset();
        TApplication::SetLanguage(kNoLanguage);
    }

    void startsWithTheFormsLayout()
    {
        // The form's named parts, looked up by object name as the other slots do; a missing name
        // fails with that name as the message.
        for (const char* name :
             {"Panel1", "GroupBox1", "ScrollBox1", "Image1", "MainMenu1", "File1", "Open1", "Save1",
              "N1", "Exit1", "OpenPictureDialog1", "SavePictureDialog1", "ThresholdBar"})
            QVERIFY2(form_->findChild<QObject*>(QString::fromLatin1(name)) != nullptr, name);
        QCOMPARE(Title(), QStringLiteral("DRAXL"));
        // The client area's first size. The panel's y of 296 is 346 - 50, so the 50-pixel panel
        // sits flush at the bottom.
        QCOMPARE(form_->centralWidget()->size(), QSize(535, 346));
        QCOMPARE(Child<QFrame>("Panel1")->geometry(), QRect(0, 296, 535, 50));
        // Inset 8 on the left and 6 at the top; the width of 521 is 535 - 14, which leaves 6 on
        // the right.
        QCOMPARE(Child<QGroupBox>("GroupBox1")->geometry(), QRect(8, 6, 521, 39));
        // The slider's value is 0, but the caption shows 1 until the first image is open.
        QCOMPARE(Child<QGroupBox>("GroupBox1")->title(), QStringLiteral("Порог - 1"));
        QCOMPARE(Child<TMyTrackBar>("ThresholdBar")->parentWidget(), Child<QGroupBox>("GroupBox1"));
        QCOMPARE(Child<TMyTrackBar>("ThresholdBar")->minimum(), 0);
        QCOMPARE(Child<TMyTrackBar>("ThresholdBar")->maximum(), 255);
        QCOMPARE(Child<TMyTrackBar>("ThresholdBar")->value(), 0);
        QCOMPARE(Child<TImageView>("Image1")->size(), QSize(105, 105));
        // Nothing is shown before the first open, so Shown must not be called here.
        QCOMPARE(Child<TImageView>("Image1")->VisiblePart().graphic, nullptr);
        QVERIFY(!Child<QAction>("Save1")->isEnabled());
    }

    void resizingKeepsThePanelAtTheBottom()
    {
        // Asking for less than the first width is refused: the window's minimum width is that
        // first width.
        form_->resize(300, form_->height());
        QCOMPARE(form_->width(), 535);

        form_->resize(900, 700);
        Settle();
        const int clientHeight = form_->centralWidget()->height();
        // The panel follows the bottom edge at full width, clientHeight - 50 for any height.
        QCOMPARE(Child<QFrame>("Panel1")->geometry(), QRect(0, clientHeight - 50, 900, 50));
        // The group box keeps its insets, 900 - 14 = 886.
        QCOMPARE(Child<QGroupBox>("GroupBox1")->geometry(), QRect(8, 6, 886, 39));
        QCOMPARE(Child<QScrollArea>("ScrollBox1")->geometry(), QRect(0, 0, 900, clientHeight - 50));
        // The slider takes the width the controls beside it leave.
        QVERIFY(Child<TMyTrackBar>("ThresholdBar")->width() +
                    Child<QSpinBox>("ThresholdSpin")->width() +
                    Child<QComboBox>("HiddenFillBox")->width() +
                    Child<QCheckBox>("BinaryAlphaBox")->width() >
                840);
    }

    // At the narrowest the controls beside the slider keep their full size
    // and the slider keeps room to be dragged.
    void narrowestWindowKeepsTheSliderRowWhole()
    {
        // The narrowest the window allows, which is the first width of 535.
        form_->resize(form_->minimumWidth(), form_->height());
        Settle();
        QWidget* controls[] = {Child<QSpinBox>("ThresholdSpin"), Child<QComboBox>("HiddenFillBox"),
                               Child<QCheckBox>("BinaryAlphaBox")};
        const auto* box = Child<QGroupBox>("GroupBox1");
        // The nested layouts may take more than one round of events to settle.
        for (QWidget* control : controls) {
            // QTRY because the controls may reach their hinted width only after more than one
            // round of events.
            QTRY_VERIFY2(control->width() >= control->sizeHint().width(),
                         qPrintable(control->objectName()));
            // Each control must lie whole inside the box's contents, not be cut by its frame.
            QTRY_VERIFY2(box->contentsRect().contains(control->geometry()),
                         qPrintable(control->objectName()));
        }
        // 150 pixels is the room this test demands for dragging the slider.
        QVERIFY(Child<TMyTrackBar>("ThresholdBar")->width() >= 150);
    }

    void sliderDoesNothingBeforeTheFirstOpen()
    {
        // ThresholdApplied is the signal the slots count to see whether a step reached the image.
        QSignalSpy applied(form_.get(), &TForm1::ThresholdApplied);
        QTest::keyClick(Child<TMyTrackBar>("ThresholdBar"), Qt::Key_Right);
        QTest::mouseRelease(Child<TMyTrackBar>("ThresholdBar"), Qt::LeftButton);
        Settle();
        // The key moves the slider from 0 to 1 as usual; only the image side stays still.
        QCOMPARE(Child<TMyTrackBar>("ThresholdBar")->value(), 1);
        // The caption still reads the value it shows before any image, not the slider's.
        QCOMPARE(Child<QGroupBox>("GroupBox1")->title(), QStringLiteral("Порог - 1"));
        QCOMPARE(applied.count(), 0);
        // No image has been made from the step, and Save stays disabled.
        QVERIFY(form_->WorkingImage().IsEmpty());
        QVERIFY(!Child<QAction>("Save1")->isEnabled());
    }

    // At Actual Size; until a zoom mode is chosen, a larger image is fitted.
    void openSizesTheViewAndShowsTheImageWithItsAlpha()
    {
        // With Actual Size chosen the image opens at 1:1; without a mode a 1000-wide image would
        // be fitted.
        Child<QAction>("ActualSize1")->trigger();
        std::vector<Rgba> wide(1000, Rgba{1, 2, 3, 40});
        const QString file = WriteRgbaRow(dir_, QStringLiteral("wide.png"), wide);
        QVERIFY(OpenAndWait(file));
        // At 1:1 the view takes the image's own size.
        QCOMPARE(Child<TImageView>("Image1")->size(), QSize(1000, 1));
        QCOMPARE(Title(), QStringLiteral("DRAXL - wide.png"));
        Settle();
        QVERIFY(Child<QAction>("Save1")->isEnabled());
        // The view draws the part its viewport shows.
        const auto visible = size_t(Child<QScrollArea>("ScrollBox1")->viewport()->width());
        QCOMPARE(RowOf(Shown(*form_)), std::vector<Rgba>(visible, wide[0]));
        QVERIFY(Child<QScrollArea>("ScrollBox1")->horizontalScrollBar()->isVisible());
        QVERIFY(Child<TMyTrackBar>("ThresholdBar")->isVisible());
    }

    void runningJobHoldsCommandsAndClosing()
    {
        // Open starts the job without waiting, so the checks below run while it is still busy.
        form_->Open(ramp_);
        QVERIFY(!Child<QAction>("Open1")->isEnabled() && !Child<QAction>("Exit1")->isEnabled());
        QVERIFY(!Child<TMyTrackBar>("ThresholdBar")->isEnabled());
        QVERIFY(Child<QProgressBar>("JobProgress")->isVisible());
        // A close asked for during the job is held: the window stays visible.
        form_->close();
        QVERIFY(form_->isVisible());
        QVERIFY(Idle());
        // Once the job has ended, the held close goes through.
        QVERIFY(!form_->isVisible());
        QCOMPARE(Title(), QStringLiteral("DRAXL - ramp.png"));
    }

    void mouseUpBlackensThePixelsBelowTheThreshold_data()
    {
        QTest::addColumn<int>("threshold");
        QTest::addColumn<int>("blackened");
        // Each row's blackened count must agree with BlackenedBy, which the test checks before
        // using it.
        QTest::newRow("0 blackens nothing") << 0 << 0;
        QTest::newRow("alpha equal to it stays") << 128 << 3;
        QTest::newRow("255 leaves only opaque pixels") << 255 << 5;
    }

    void mouseUpBlackensThePixelsBelowTheThreshold()
    {
        QFETCH(int, threshold);
        QFETCH(int, blackened);
        // Checks the table against the helper, so a wrong row fails here rather than as a pixel
        // mismatch.
        QCOMPARE(BlackenedBy(threshold), blackened);
        QVERIFY(OpenAndWait(ramp_));
        MouseUpAt(threshold);
        QCOMPARE(RowOf(form_->WorkingImage()), Blackened(blackened, true));
        // Both the image Save would write and what the view draws must show the change.
        QCOMPARE(RowOf(Shown(*form_)), Blackened(blackened, true));
    }

    void keyboardChangeSavesRgb()
    {
        QVERIFY(OpenAndWait(ramp_));
        // setValue to 127 followed by one Right key makes 128 a keyboard change.
        Child<TMyTrackBar>("ThresholdBar")->setValue(127);
        QTest::keyClick(Child<TMyTrackBar>("ThresholdBar"), Qt::Key_Right);
        Settle();
        QCOMPARE(Child<QGroupBox>("GroupBox1")->title(), QStringLiteral("Порог - 128"));
        const QString saved = dir_.filePath(QStringLiteral("keyboard.png"));
        QVERIFY(SaveAndWait(saved));
        // After a keyboard change Save writes RGB, colour type 2, with every alpha at 255: three
        // of the ramp's pixels are blackened and all are opaque.
        QCOMPARE(ColourTypeOf(saved), uint8_t{2});
        TPNGObject image;
        ReadFile(image, saved);
        QCOMPARE(RowOf(image), Blackened(3, false));
    }

    // A save of other pixels leaves out a private chunk that describes the
    // old ones, and the note after the save says so in the window's language.
    void saveOfAChangedImageNamesTheChunksItLeftOut_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("words");
        // An empty language means the program's own texts, not a desktop language.
        QTest::newRow("program's own")
            << QString() << "Dropped chunk prVT, which describes the image before the change";
        QTest::newRow("Russian") << "ru_RU"
                                 << "Отброшен блок prVT, описывающий изображение до изменения";
    }

    void saveOfAChangedImageNamesTheChunksItLeftOut()
    {
        QFETCH(QString, language);
        QFETCH(QString, words);
        // The window is destroyed before the language changes, so the new window is built in that
        // language.
        form_.reset();
        TApplication::SetLanguage(language.isEmpty() ? kNoLanguage : QLocale(language));
        form_ = std::make_unique<TForm1>();
        // A 2 × 1 RGBA image carrying a private chunk. The image data holds filter byte 0, then
        // the pixels {9, 9, 9, 0} and {40, 50, 60, 255}.
        const QString file = WriteFile(dir_, QStringLiteral("private.png"),
                                       AsByteArray(PngBuilder()
                                                       .Signature()
                                                       .Ihdr(2, 1, 8, 6)
                                                       .Chunk("prVT", {1, 2, 3})
                                                       .Idat({0, 9, 9, 9, 0, 40, 50, 60, 255})
                                                       .Iend()
                                                       .Data()));
        QVERIFY(OpenAndWait(file));
        // Saving the pixels as opened says nothing about the chunk.
        QVERIFY(SaveAndWait(dir_.filePath(QStringLiteral("same.png"))));
        QVERIFY(!form_->statusBar()->currentMessage().contains(QStringLiteral("prVT")));
        // Threshold 128 blackens the first pixel, whose alpha is 0, so the pixels now differ from
        // the ones the chunk describes.
        MouseUpAt(128);
        QVERIFY(SaveAndWait(dir_.filePath(QStringLiteral("changed.png"))));
        // endsWith because the note follows other text about the save on the same status line.
        QVERIFY2(form_->statusBar()->currentMessage().endsWith(words),
                 qPrintable(form_->statusBar()->currentMessage()));
    }

    void mouseDragSavesRgbaWithTheAlphaKept()
    {
        QVERIFY(OpenAndWait(ramp_));
        TMyTrackBar& slider = *Child<TMyTrackBar>("ThresholdBar");
        // The press starts on the handle itself, so the slider drags instead of paging by steps.
        const QPoint from = HandleCentre(slider);
        // Half the slider's width on a 0 to 255 range gives a value near the middle. The 100 to
        // 160 window leaves room for the handle's width and the style's margins.
        const QPoint to(slider.width() / 2, from.y());
        QSignalSpy released(&slider, &TMyTrackBar::OnMouseUp);
        QTest::mousePress(&slider, Qt::LeftButton, {}, from);
        QTest::mouseMove(&slider, to);
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, to);
        Settle();
        // The drag ends in exactly one OnMouseUp, the signal that makes the change a mouse change.
        QCOMPARE(released.count(), 1);
        const int threshold = slider.value();
        QVERIFY(threshold > 100 && threshold < 160);
        QCOMPARE(Child<QGroupBox>("GroupBox1")->title(),
                 QStringLiteral("Порог - %1").arg(threshold));

        const QString saved = dir_.filePath(QStringLiteral("drag.png"));
        QVERIFY(SaveAndWait(saved));
        // After a mouse change Save keeps the alpha, colour type 6, and the blackened run follows
        // whatever value the drag reached.
        QCOMPARE(ColourTypeOf(saved), uint8_t{6});
        TPNGObject image;
        ReadFile(image, saved);
        QCOMPARE(RowOf(image), Blackened(BlackenedBy(threshold), true));
    }

    void secondOpenKeepsTheSliderAndAppliesIt()
    {
        QVERIFY(OpenAndWait(ramp_));
        MouseUpAt(200);
        // One pixel just below 200 and one equal to it.
        const QString other =
            WriteRgbaRow(dir_, QStringLiteral("other.png"), {{9, 9, 9, 199}, {9, 9, 9, 200}});
        QVERIFY(OpenAndWait(other));
        // A new image does not reset the slider: the value is kept and applied to it.
        QCOMPARE(Child<TMyTrackBar>("ThresholdBar")->value(), 200);
        // Alpha 199 is below 200 and is blackened; alpha 200 stays.
        QCOMPARE(RowOf(form_->WorkingImage()), (std::vector<Rgba>{{0, 0, 0, 199}, {9, 9, 9, 200}}));
        QCOMPARE(Child<TImageView>("Image1")->size(), QSize(2, 1));
    }

    void stepsCoalesceToTheNewest()
    {
        QVERIFY(OpenAndWait(ramp_));
        QSignalSpy applied(form_.get(), &TForm1::ThresholdApplied);
        // Five Right steps, a release and three more steps, all before any event is processed.
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(Child<TMyTrackBar>("ThresholdBar"), Qt::Key_Right);
        QTest::mouseRelease(Child<TMyTrackBar>("ThresholdBar"), Qt::LeftButton);
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(Child<TMyTrackBar>("ThresholdBar"), Qt::Key_Right);
        QCOMPARE(Child<QGroupBox>("GroupBox1")->title(), QStringLiteral("Порог - 8"));
        // Nothing is applied while the steps are only queued.
        QCOMPARE(applied.count(), 0);
        Settle();
        // The queued steps collapse into one application, at the newest value of 8.
        QCOMPARE(applied.count(), 1);
        QCOMPARE(applied.first().at(0).toInt(), 8);
        // The second argument is false here, and the row below shows all alphas at 255, as after
        // the other keyboard changes in this file.
        QCOMPARE(applied.first().at(1).toBool(), false);
        // Below 8 are the alphas 0 and 1, so two pixels are blackened.
        QCOMPARE(RowOf(form_->WorkingImage()), Blackened(2, false));
    }

    void notAPngShowsTheHeaderErrorAndKeepsTheView()
    {
        QVERIFY(OpenAndWait(ramp_));
        // The image has been changed by mouse, so the checks below can tell that the failed open
        // kept those changes.
        MouseUpAt(128);
        const QString junk =
            WriteFile(dir_, QStringLiteral("junk.png"), QByteArrayLiteral("not a PNG at all"));
        ErrorBoxCatcher errors;
        // OpenAndWait still succeeds: the job ends, and the failure comes as a box.
        QVERIFY(OpenAndWait(junk));
        Settle();
        QCOMPARE(errors.messages.size(), 1);
        QCOMPARE(errors.messages.first(),
                 QStringLiteral("Could not open %1.\n\nThis is not a PNG image.").arg(junk));
        // The details are the library's own text for a bad file header.
        QCOMPARE(errors.details.first(),
                 QString::fromStdString(MessageText(PngMessage::InvalidFileHeader)));
        // The earlier image keeps its size, its pixels and the * for its unsaved change.
        QCOMPARE(Child<TImageView>("Image1")->size(), QSize(6, 1));
        QCOMPARE(RowOf(Shown(*form_)), Blackened(3, true));
        QCOMPARE(RowOf(form_->WorkingImage()), Blackened(3, true));
        QCOMPARE(Title(), QStringLiteral("DRAXL - ramp.png*"));
        QVERIFY(Child<TMyTrackBar>("ThresholdBar")->isEnabled() &&
                Child<QAction>("Open1")->isEnabled());
    }

    // The box speaks the window's language throughout, and a name's
    // control characters cannot break its text.
    void errorBoxIsInTheWindowsLanguageWithTheNameEscaped()
    {
        form_.reset();
        TApplication::SetLanguage(QLocale(QStringLiteral("ru_RU")));
        form_ = std::make_unique<TForm1>();
        // A file name with a newline in it. Only the name itself is plain data here.
        const QString junk = WriteFile(dir_, QStringLiteral("line\nbreak.png"), "not a PNG");
        ErrorBoxCatcher errors;
        QVERIFY(OpenAndWait(junk));
        Settle();
        QCOMPARE(errors.messages.size(), 1);
        // The newline shows as the two characters \n, so the name cannot break the message into
        // extra lines.
        QCOMPARE(
            errors.messages.first(),
            QStringLiteral("Не удалось открыть %1/line\\nbreak.png.\n\nЭто не изображение PNG.")
                .arg(dir_.path()));
        QCOMPARE(errors.details.first(),
                 QString::fromStdString(MessageText(PngMessage::InvalidFileHeader)));
    }

    void failedOpenLeavesTheWindowAsItWas_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("words");
        // The library's text, which the box's details must start with.
        QTest::addColumn<QString>("detail");  // how the library's text starts
        const auto text = [](PngMessage message) {
            // trimmed so that a leading or trailing line break in the library's text does not stop
            // startsWith from matching.
            return QString::fromStdString(MessageText(message)).trimmed();
        };
        QTest::newRow("image data CRC broken")
            << QStringLiteral("crc")
            << QStringLiteral("The file is damaged: a check sum does not match.")
            << text(PngMessage::InvalidCRC);
        // A cut inside the image data fails with the same library text as the broken sum, while
        // the window's own words differ.
        QTest::newRow("cut short")
            << QStringLiteral("cut")
            << QStringLiteral("The file ends too early; it may be incomplete.")
            << text(PngMessage::InvalidCRC);
    }

    // Nothing of the damaged file may reach the images: the slider and Save
    // go on with the image as it was.
    void failedOpenLeavesTheWindowAsItWas()
    {
        QFETCH(QString, how);
        QFETCH(QString, words);
        QFETCH(QString, detail);
        QFile rampFile(ramp_);
        QVERIFY(rampFile.open(QIODevice::ReadOnly));
        // Made from ramp.png's own bytes, so only the damage sets the file apart.
        const QString damaged =
            WriteFile(dir_, QStringLiteral("damaged.png"), Damaged(rampFile.readAll(), how));
        QVERIFY(OpenAndWait(ramp_));
        MouseUpAt(128);
        // The view is scrolled back to its start, so the shown part begins at the row's first
        // pixel.
        Child<QScrollArea>("ScrollBox1")->horizontalScrollBar()->setValue(0);

        ErrorBoxCatcher errors;
        QVERIFY(OpenAndWait(damaged));
        Settle();
        QCOMPARE(errors.messages.size(), 1);
        QCOMPARE(errors.messages.first(),
                 QStringLiteral("Could not open %1.\n\n%2").arg(damaged, words));
        QVERIFY2(errors.details.first().startsWith(detail), qPrintable(errors.details.first()));
        // The box belongs to the window, not to whichever widget has the focus.
        QCOMPARE(errors.parents, QList<QWidget*>{form_.get()});
        QCOMPARE(Title(), QStringLiteral("DRAXL - ramp.png*"));
        QCOMPARE(Child<TImageView>("Image1")->size(), QSize(6, 1));
        // The image as opened, the working copy and what the view draws all still come from
        // ramp.png at threshold 128.
        QCOMPARE(RowOf(form_->SourceImage()), RampRow());
        QCOMPARE(RowOf(form_->WorkingImage()), Blackened(3, true));
        QCOMPARE(RowOf(Shown(*form_)), Blackened(3, true));

        // A keyboard step from 128 to 129 on the kept image: four pixels are blackened and the
        // alpha is all 255.
        QTest::keyClick(Child<TMyTrackBar>("ThresholdBar"), Qt::Key_Right);
        Settle();
        QCOMPARE(RowOf(Shown(*form_)), Blackened(BlackenedBy(129), false));
        const QString saved = dir_.filePath(QStringLiteral("after-damaged.png"));
        QVERIFY(SaveAndWait(saved));
        // The save after the failure raises no new box.
        QVERIFY(errors.messages.size() == 1);
        TPNGObject image;
        ReadFile(image, saved);
        QCOMPARE(RowOf(image), Blackened(BlackenedBy(129), false));
    }

    // An animation shows one frame at a time: the keys step round the frames,
    // playing steps with the frames' delays, and the status line says which
    // frame shows and counts every frame's pixels.
    void frameKeysAndPlayStepThroughAnAnimation()
    {
        // Frame 0 is a filter byte and two pixels {9, 9, 9, 0} and {9, 9, 9, 255}. Frame 1 is a
        // filter byte and one pixel {9, 9, 9, 0}, placed at x = 1.
        const Bytes frame0{0, 9, 9, 9, 0, 9, 9, 9, 255};
        const Bytes frame1{0, 9, 9, 9, 0};
        const QString animated = WriteFile(dir_, QStringLiteral("animated.png"),
                                           AsByteArray(PngBuilder()
                                                           .Signature()
                                                           .Ihdr(2, 1, 8, 6)
                                                           .Actl(2)
                                                           .Fctl({.sequence = 0, .width = 2})
                                                           .Idat(frame0)
                                                           .Fctl({.sequence = 1, .x = 1})
                                                           .Fdat(2, frame1)
                                                           .Iend()
                                                           .Data()));
        // Type sends keys to the window, and they reach the shortcuts only while it is active.
        QVERIFY(Activate());
        QVERIFY(OpenAndWait(ramp_));
        // A still image offers no frame commands and says nothing of frames.
        QVERIFY(!Child<QAction>("NextFrame1")->isEnabled());
        QVERIFY(!EffectText().contains(QStringLiteral("frame")));

        QVERIFY(OpenAndWait(animated));
        MouseUpAt(100);
        QVERIFY2(EffectText().contains(QStringLiteral("frame 1 of 2")), qPrintable(EffectText()));
        // At threshold 100, frame 0 has one pixel of two below it and frame 1 has one of one. That
        // makes 2 of 3 pixels, 66.7 %, counted over both frames whichever frame is shown.
        const QString counted = QStringLiteral("2 of 3 pixels blackened (66.7 %) in 2 frames");
        QVERIFY2(EffectText().contains(counted), qPrintable(EffectText()));
        // Ctrl+PageDown steps to the next frame and wraps from the last frame to the first;
        // Ctrl+PageUp steps back and wraps the other way.
        Type(Qt::Key_PageDown, Qt::ControlModifier);
        QVERIFY2(EffectText().contains(QStringLiteral("frame 2 of 2")), qPrintable(EffectText()));
        Type(Qt::Key_PageDown, Qt::ControlModifier);
        QVERIFY(EffectText().contains(QStringLiteral("frame 1 of 2")));
        Type(Qt::Key_PageUp, Qt::ControlModifier);
        QVERIFY(EffectText().contains(QStringLiteral("frame 2 of 2")));

        // Ctrl+Shift+P toggles playing. QTRY waits through the frames' delays until each frame has
        // shown.
        Type(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(Child<QAction>("PlayFrames1")->isChecked());
        QTRY_VERIFY(EffectText().contains(QStringLiteral("frame 1 of 2")));
        QTRY_VERIFY(EffectText().contains(QStringLiteral("frame 2 of 2")));
        Type(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!Child<QAction>("PlayFrames1")->isChecked());

        QVERIFY(OpenAndWait(ramp_));
        // Opening a still image disables playing.
        QVERIFY(!Child<QAction>("PlayFrames1")->isEnabled());
    }

    // Disabling the slider during a job moves the focus on; arrows must then
    // still move the slider, not scroll the view.
    void keyboardFocusReturnsToTheSliderAfterOpenAndSave()
    {
        form_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
        // The focus is set before the open, whose job disables the slider for a while.
        Child<TMyTrackBar>("ThresholdBar")->setFocus();
        QVERIFY(OpenAndWait(ramp_));
        QVERIFY(Child<TMyTrackBar>("ThresholdBar")->hasFocus());
        QVERIFY(SaveAndWait(dir_.filePath(QStringLiteral("focus.png"))));
        QVERIFY(Child<TMyTrackBar>("ThresholdBar")->hasFocus());
        // A key to the window, as a person types it, must move the slider from 0 to 1 instead of
        // scrolling the view.
        QTest::keyClick(form_->windowHandle(), Qt::Key_Right);
        QCOMPARE(Child<TMyTrackBar>("ThresholdBar")->value(), 1);
    }

    // A save's bar measures the whole save, its compression included; the
    // text says when it compresses. Both fit at the narrowest.
    void saveProgressMeasuresTheWholeSave()
    {
        QVERIFY(OpenAndWait(ramp_));
        // The narrowest width, where the label and the bar have the least room.
        form_->resize(form_->minimumWidth(), form_->height());
        auto* job = form_->findChild<TFileJob*>();
        QVERIFY(job != nullptr);
        // Attached before Save, so the spies also see the worker's own reports.
        QSignalSpy reported(job, &TFileJob::Progress);
        QSignalSpy compressing(job, &TFileJob::Compressing);
        form_->Save(dir_.filePath(QStringLiteral("progress.png")));
        // The job's own reports are still queued: these come first.
        auto fits = [this] {
            // Activating the layout first makes the widths current before they are measured.
            form_->statusBar()->layout()->activate();
            const QFontMetrics metrics = Child<QProgressBar>("JobProgress")->fontMetrics();
            // The label must be at least as wide as its text needs, and the bar wider than its
            // percentage text plus 8 pixels.
            return Child<QLabel>("JobLabel")->width() >=
                       Child<QLabel>("JobLabel")->sizeHint().width() &&
                   Child<QProgressBar>("JobProgress")->width() >
                       metrics.horizontalAdvance(Child<QProgressBar>("JobProgress")->text()) + 8;
        };
        // Emitted here on the UI thread, this report is handled at once, ahead of the reports the
        // worker has queued. A value of 30 against 1000 shows as 3%.
        emit job->Progress(30, 1000);
        QCOMPARE(Child<QLabel>("JobLabel")->text(), QStringLiteral("Saving progress.png…"));
        QCOMPARE(Child<QProgressBar>("JobProgress")->value(), 30);
        QCOMPARE(Child<QProgressBar>("JobProgress")->text(), QStringLiteral("3%"));
        QVERIFY(fits());
        // After Compressing, the label names the step that follows.
        emit job->Compressing();
        emit job->Progress(400, 1000);
        QCOMPARE(Child<QLabel>("JobLabel")->text(),
                 QStringLiteral("Saving progress.png: compressing…"));
        QCOMPARE(Child<QProgressBar>("JobProgress")->text(), QStringLiteral("40%"));
        QVERIFY(fits());
        QVERIFY(Idle());
        QVERIFY(!Child<QLabel>("JobLabel")->isVisible() &&
                !Child<QProgressBar>("JobProgress")->isVisible());
        // The save itself compressed once and ended with its image data
        // written, short of all done.
        QCOMPARE(compressing.count(), 2);
        // The save's last report stops at the image data written, on the save scale.
        QCOMPARE(reported.last().at(0).toInt(), SaveProgress::kImageDataWritten);
        QCOMPARE(reported.last().at(1).toInt(), SaveProgress::kScale);
    }

    void openAskedForDuringAJobFollowsIt()
    {
        const QString other = WriteRgbaRow(dir_, QStringLiteral("next.png"), {{9, 9, 9, 9}});
        QSignalSpy titles(form_.get(), &QWidget::windowTitleChanged);
        // The second open is asked for while the first job still runs; it must wait for that job,
        // then follow it.
        form_->Open(ramp_);
        form_->Open(other);
        QTRY_COMPARE(Title(), QStringLiteral("DRAXL - next.png"));
        QVERIFY(Idle());
        // Only two title changes: the first file's title and then the second's, with nothing in
        // between.
        QCOMPARE(titles.count(), 2);
        // The raw title carries Qt's [*] placeholder, which the shown title renders as * or as
        // nothing.
        QCOMPARE(titles.first().first().toString(), QStringLiteral("DRAXL - ramp.png[*]"));
        QCOMPARE(RowOf(form_->SourceImage()), (std::vector<Rgba>{{9, 9, 9, 9}}));
    }

    // A new image is shown from its top left, whatever the last one showed.
    void newImageStartsAtTheTopLeft()
    {
        // 1000 × 800 grey: each of the 800 rows is one filter byte plus 1000 zero samples.
        const QString big = WriteFile(dir_, QStringLiteral("big.png"),
                                      AsByteArray(MakePng(1000, 800, 8, 0, Bytes(1001 * 800))));
        QVERIFY(OpenAndWait(big));
        Settle();
        QScrollBar* bars[] = {Child<QScrollArea>("ScrollBox1")->horizontalScrollBar(),
                              Child<QScrollArea>("ScrollBox1")->verticalScrollBar()};
        // Both bars are scrolled to their far end before the same file opens again.
        for (QScrollBar* bar : bars) bar->setValue(bar->maximum());
        QVERIFY(OpenAndWait(big));
        Settle();
        for (QScrollBar* bar : bars) QCOMPARE(bar->value(), 0);
    }

    // Over another window, the error box still belongs to this one.
    void errorBoxBelongsToTheWindowWhenItIsNotActive()
    {
        // Another window takes the activation, so the form is not the active window when the box
        // comes up.
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        ErrorBoxCatcher errors;
        // The file does not exist: the job ends and reports the failure as a box.
        QVERIFY(OpenAndWait(dir_.filePath(QStringLiteral("missing.png"))));
        Settle();
        QCOMPARE(errors.parents, QList<QWidget*>{form_.get()});
    }

    void failedSaveShowsTheErrorAndKeepsTheWindowUsable()
    {
        QVERIFY(OpenAndWait(ramp_));
        ErrorBoxCatcher errors;
        // The folder does not exist, so the save fails with one box naming the file.
        QVERIFY(SaveAndWait(dir_.filePath(QStringLiteral("missing/folder/out.png"))));
        Settle();
        QCOMPARE(errors.messages.size(), 1);
        QVERIFY(errors.messages.first().contains(QStringLiteral("out.png")));
        // After the failure, Save and the slider work as before.
        QVERIFY(Child<QAction>("Save1")->isEnabled() &&
                Child<TMyTrackBar>("ThresholdBar")->isEnabled());
        const QString saved = dir_.filePath(QStringLiteral("after-failure.png"));
        QVERIFY(SaveAndWait(saved));
        // No keyboard change was made, so Save keeps the alpha.
        QCOMPARE(ColourTypeOf(saved), uint8_t{6});
    }

    void cancelledDialogsChangeNothing()
    {
        bool answered = false;
        // The callback answers the next file dialog the window opens; rejecting it is a Cancel.
        AnswerNextFileDialog([&](QFileDialog& dialog) {
            answered = true;
            dialog.reject();
        });
        Child<QAction>("Open1")->trigger();
        QTRY_VERIFY(answered);
        // A cancelled open leaves the first window as it was and starts no job.
        QCOMPARE(Title(), QStringLiteral("DRAXL"));
        QVERIFY(!form_->Busy());

        QVERIFY(OpenAndWait(ramp_));
        const QStringList filesBefore = QDir(dir_.path()).entryList(QDir::Files);
        answered = false;
        AnswerNextFileDialog([&](QFileDialog& dialog) {
            answered = true;
            // A name is typed and the dialog is still cancelled, so the typed name must not be
            // saved.
            dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                ->setText(dir_.filePath(QStringLiteral("never.png")));
            dialog.reject();
        });
        Child<QAction>("Save1")->trigger();
        QTRY_VERIFY(answered);
        QVERIFY(!form_->Busy());
        // The folder's files are the same as before the dialog: nothing was written.
        QCOMPARE(QDir(dir_.path()).entryList(QDir::Files), filesBefore);
    }

    void dialogsPreviewOpenAndSaveTheChosenFiles()
    {
        QString caption;
        AnswerNextFileDialog([&](QFileDialog& dialog) {
            // Emitting the selection change asks the dialog's preview to read the file.
            emit dialog.currentChanged(ramp_);
            // The preview is read on a worker: the dialog goes on at once.
            QCOMPARE(PreviewCaption(dialog), QStringLiteral("Reading…"));
            // QTRY waits for the worker to finish reading and for the caption to show the image's
            // size.
            QTRY_COMPARE(PreviewCaption(dialog), QStringLiteral("6 × 1"));
            caption = PreviewCaption(dialog);
            Choose(dialog, ramp_);
        });
        Child<QAction>("Open1")->trigger();
        QTRY_COMPARE(Title(), QStringLiteral("DRAXL - ramp.png"));
        QVERIFY(Idle());
        QCOMPARE(caption, QStringLiteral("6 × 1"));

        // A name without .png; the file is expected at exactly this path.
        const QString saved = dir_.filePath(QStringLiteral("chosen"));
        AnswerNextFileDialog([&](QFileDialog& dialog) { Choose(dialog, saved); });
        Child<QAction>("Save1")->trigger();
        QTRY_VERIFY(QFileInfo::exists(saved));
        QVERIFY(Idle());
        QCOMPARE(ColourTypeOf(saved), uint8_t{6});
    }

    // The dialog opens with the image's file selected; a name chosen over it
    // is the file saved, also while the name field lacks the focus (a
    // dialog just shown, on a busy machine).
    void chosenNameWinsOverTheSelectedFile()
    {
        QTemporaryDir elsewhere;
        const QString photo = WriteRgbaRow(elsewhere, QStringLiteral("photo.png"), RampRow());
        QVERIFY(OpenAndWait(photo));
        const QString typed = elsewhere.filePath(QStringLiteral("typed.png"));
        AnswerNextFileDialog([&](QFileDialog& dialog) {
            // Overwriting the selected file fails the test rather than asking.
            dialog.setOption(QFileDialog::DontConfirmOverwrite);
            // The focus is on the file list, not on the name field, as in a dialog just shown.
            dialog.findChild<QAbstractItemView*>(QStringLiteral("listView"))->setFocus();
            Choose(dialog, typed);
        });
        Child<QAction>("Save1")->trigger();
        // The title names the typed file, so the saved image is the one chosen over the selected
        // file.
        QTRY_VERIFY(!form_->Busy() && Title() == QStringLiteral("DRAXL - typed.png"));
        QVERIFY(QFileInfo::exists(typed));
    }

    // Each dialog starts in the folder of the image opened elsewhere, with a
    // name: the opened one (previewed at once) for Open and Save, one that
    // keeps the original for Save Optimised. A save then tells its size.
    void dialogsStartAtTheImageWithItsName()
    {
        QTemporaryDir elsewhere;
        const QString photo = WriteRgbaRow(elsewhere, QStringLiteral("photo.png"), RampRow());
        QVERIFY(OpenAndWait(photo));
        struct Start {
            QString folder, name, caption;
        };
        const QString saved = elsewhere.filePath(QStringLiteral("saved.png"));
        // Answers the next dialog opened by command and records where it started, then either
        // chooses saved or cancels.
        const auto startOf = [&](const char* command, bool accept) {
            Start start;
            bool answered = false;
            AnswerNextFileDialog([&](QFileDialog& dialog) {
                start.folder = dialog.directory().absolutePath();
                // The first selected file's name, or an empty one if nothing is selected.
                start.name = QFileInfo(dialog.selectedFiles().value(0)).fileName();
                // Failing here would leave the dialog open: the caption is
                // compared once it is closed.
                if (dialog.acceptMode() == QFileDialog::AcceptOpen)
                    (void)QTest::qWaitFor([&] { return PreviewCaption(dialog).contains(u'×'); });
                start.caption = PreviewCaption(dialog);
                answered = true;
                accept ? Choose(dialog, saved) : dialog.reject();
            });
            Child<QAction>(command)->trigger();
            // The QTRY macros end the function they stand in with a plain return, which a lambda
            // returning Start cannot do, so the wait runs in a lambda of its own.
            [&] { QTRY_VERIFY(answered); }();
            return start;
        };
        const Start open = startOf("Open1", false);
        QCOMPARE(open.folder, elsewhere.path());
        QCOMPARE(open.name, QStringLiteral("photo.png"));
        QCOMPARE(open.caption, QStringLiteral("6 × 1"));
        const Start optimised = startOf("SaveOptimised1", false);
        QCOMPARE(optimised.folder, elsewhere.path());
        // Save Optimised proposes the opened name with -optimised added, so the original is not
        // overwritten.
        QCOMPARE(optimised.name, QStringLiteral("photo-optimised.png"));
        const Start save = startOf("Save1", true);
        QCOMPARE(save.folder, elsewhere.path());
        QCOMPARE(save.name, QStringLiteral("photo.png"));
        QVERIFY(Idle());
        // The status line names the saved file and its size in bytes, as it is on disk.
        QCOMPARE(form_->statusBar()->currentMessage(),
                 QStringLiteral("Saved saved.png (%1 bytes)").arg(QFileInfo(saved).size()));
    }

    // The optimised save writes what Save writes now (the alpha rule
    // included), never larger; an interlaced image stays interlaced unless
    // the dialog's box says otherwise.
    void saveOptimisedWritesSavesPixelsNoLarger_data()
    {
        QTest::addColumn<bool>("byKeyboard");
        QTest::addColumn<bool>("noInterlace");
        QTest::newRow("mouse, interlaced") << false << false;
        QTest::newRow("keyboard, without interlacing") << true << true;
    }

    void saveOptimisedWritesSavesPixelsNoLarger()
    {
        QFETCH(bool, byKeyboard);
        QFETCH(bool, noInterlace);
        // A 200 × 150 RGBA image with filter byte 0 before each row. The bytes wrap modulo 256, so
        // x·y and 3x + 2y give alphas across the whole range and a threshold of 100 has pixels on
        // both sides.
        constexpr uint32_t kWidth = 200, kHeight = 150;
        Bytes scanlines;
        for (uint32_t y = 0; y < kHeight; ++y) {
            scanlines.push_back(0);
            for (uint32_t x = 0; x < kWidth; ++x)
                scanlines.insert(scanlines.end(), {uint8_t(4 * x), uint8_t(5 * y), uint8_t(x * y),
                                                   uint8_t(3 * x + 2 * y)});
        }
        TPNGObject plain;
        ReadBytes(plain, MakePng(kWidth, kHeight, 8, 6, scanlines));
        // Set before writing, so the file opened below is Adam7 interlaced; the check on expected
        // confirms it.
        plain.InterlaceMode = 1;
        const QString interlaced = dir_.filePath(QStringLiteral("interlaced.png"));
        plain.WriteToFile(interlaced.toStdString());
        QVERIFY(OpenAndWait(interlaced));
        // Either way the value is 100; only how it was reached differs, and that decides whether
        // Save keeps the alpha.
        if (byKeyboard) {
            Child<TMyTrackBar>("ThresholdBar")->setValue(99);
            QTest::keyClick(Child<TMyTrackBar>("ThresholdBar"), Qt::Key_Right);
            Settle();
        } else {
            MouseUpAt(100);
        }

        const QString saved = dir_.filePath(QStringLiteral("saved.png"));
        const QString optimised = dir_.filePath(QStringLiteral("optimised.png"));
        // Removes the file a previous data row wrote, so the wait below sees this row's file.
        QFile::remove(optimised);
        QVERIFY(SaveAndWait(saved));
        bool offered = false;
        AnswerNextFileDialog([&](QFileDialog& dialog) {
            auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("NoInterlaceBox"));
            auto* max = dialog.findChild<QCheckBox*>(QStringLiteral("MaxEffortBox"));
            offered = box != nullptr && box->isEnabled() && max != nullptr && max->isEnabled();
            if (box != nullptr) box->setChecked(noInterlace);
            // The maximum effort writes the same pixels as well.
            if (max != nullptr) max->setChecked(noInterlace);
            Choose(dialog, optimised);
        });
        // Ctrl+Shift+S is Save Optimised's key.
        QTest::keyClick(form_.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(QFileInfo::exists(optimised));
        QVERIFY(Idle());
        QVERIFY(offered);

        TPNGObject expected, written;
        ReadFile(expected, saved);
        ReadFile(written, optimised);
        // The colour type follows Save's rule: RGB after a keyboard change, RGBA after a mouse
        // one.
        QCOMPARE(written.HeaderChunk().ColorType, uint8_t(byKeyboard ? 2 : 6));
        QCOMPARE(written.HeaderChunk().InterlaceMethod, uint8_t(noInterlace ? 0 : 1));
        QCOMPARE(expected.HeaderChunk().InterlaceMethod, uint8_t{1});
        // The rows are compared one at a time: the pixels must match although the encoding may
        // differ.
        for (int32_t y = 0; y < int32_t(kHeight); ++y)
            QCOMPARE(RowOf(written, y), RowOf(expected, y));
        // The optimised file is never larger than what Save wrote.
        QVERIFY(QFileInfo(optimised).size() <= QFileInfo(saved).size());
    }

    // An opaque RGBA image loses its alpha channel unless the box keeps the
    // colour format.
    void saveOptimisedKeepsTheColourFormatOnlyWhenAsked()
    {
        // A 40 × 30 RGBA image whose alpha is 255 everywhere, so the channel carries nothing.
        constexpr uint32_t kWidth = 40, kHeight = 30;
        Bytes scanlines;
        for (uint32_t y = 0; y < kHeight; ++y) {
            scanlines.push_back(0);
            for (uint32_t x = 0; x < kWidth; ++x)
                scanlines.insert(scanlines.end(),
                                 {uint8_t(6 * x), uint8_t(8 * y), uint8_t(x * y), uint8_t(255)});
        }
        const QString opaque = WriteFile(dir_, QStringLiteral("opaque.png"),
                                         AsByteArray(MakePng(kWidth, kHeight, 8, 6, scanlines)));
        QVERIFY(OpenAndWait(opaque));
        // Both choices in turn, each into its own file.
        for (bool keep : {true, false}) {
            const QString optimised =
                dir_.filePath(keep ? QStringLiteral("kept.png") : QStringLiteral("reduced.png"));
            AnswerNextFileDialog([&](QFileDialog& dialog) {
                auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("KeepFormatBox"));
                if (box != nullptr) box->setChecked(keep);
                Choose(dialog, optimised);
            });
            Child<QAction>("SaveOptimised1")->trigger();
            QTRY_VERIFY(QFileInfo::exists(optimised));
            QVERIFY(Idle());
            TPNGObject written;
            ReadFile(written, optimised);
            QCOMPARE(written.HeaderChunk().ColorType, uint8_t(keep ? 6 : 2));
        }
    }

    void saveOptimisedShowsItsStepsAndOffersNoInterlacingOnlyWhereItMeansSomething()
    {
        QVERIFY(OpenAndWait(ramp_));
        // Starts as true, so QTRY waits until the callback has really run and set it.
        bool offered = true;
        AnswerNextFileDialog([&](QFileDialog& dialog) {
            auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("NoInterlaceBox"));
            // ramp.png is not interlaced, so the box is either missing or disabled.
            offered = box == nullptr || box->isEnabled();
            dialog.reject();
        });
        Child<QAction>("SaveOptimised1")->trigger();
        QTRY_VERIFY(!offered);

        // Called directly, with the default options; the label names the file before any step is
        // reported.
        form_->SaveOptimised(dir_.filePath(QStringLiteral("steps.png")), {});
        QCOMPARE(Child<QLabel>("JobLabel")->text(), QStringLiteral("Optimising steps.png…"));
        // A report of 3 against 8 shows as step 3 of 8, and the bar takes 3 as its value.
        emit form_->findChild<TFileJob*>()->Progress(3, 8);
        QCOMPARE(Child<QLabel>("JobLabel")->text(),
                 QStringLiteral("Optimising steps.png: step 3 of 8"));
        QCOMPARE(Child<QProgressBar>("JobProgress")->value(), 3);
        // The worker's own steps reach the window, the last one all done.
        QSignalSpy steps(form_->findChild<TFileJob*>(), &TFileJob::Progress);
        QVERIFY(Idle());
        QVERIFY(!steps.isEmpty());
        // The last report has done equal to total: all steps done.
        QCOMPARE(steps.last().at(0), steps.last().at(1));
        TPNGObject written;
        ReadFile(written, dir_.filePath(QStringLiteral("steps.png")));
        // The optimised file holds what the window's working copy shows.
        QCOMPARE(RowOf(written), RowOf(form_->WorkingImage()));
    }

    // A typed name shows the completer's list, a separate window: confirming
    // the name must close it with the dialog.
    void confirmedNameLeavesNoCompleterListOpen()
    {
        QAbstractItemView* list = nullptr;
        bool listShown = false;
        AnswerNextFileDialog([&](QFileDialog& dialog) {
            auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            // The popup is kept to check after the dialog closes that it closed with it.
            list = name->completer()->popup();
            name->setText(ramp_);
            // The folder's names arrive from a file system watcher, later.
            listShown = QTest::qWaitFor(
                [&] {
                    name->completer()->setCompletionPrefix(ramp_);
                    name->completer()->complete();
                    return list->isVisible();
                },
                5000);
            Choose(dialog, ramp_);
        });
        Child<QAction>("Open1")->trigger();
        QTRY_COMPARE(Title(), QStringLiteral("DRAXL - ramp.png"));
        QVERIFY(listShown);
        // Confirming the name closed the popup together with the dialog.
        QVERIFY(!list->isVisible());
        QVERIFY(Idle());
    }

    void statusLineTellsWhenTheThresholdLeavesTheImage_data()
    {
        // A row's bytes are a whole PNG file, written out by the test.
        QTest::addColumn<QByteArray>("png");
        // Whether the status line tells that the threshold leaves the image as it is.
        QTest::addColumn<bool>("told");
        auto bytes = [](const PngBuilder& builder) { return AsByteArray(builder.Data()); };
        QTest::newRow("RGB")
            << bytes(PngBuilder().Signature().Ihdr(1, 1, 8, 2).Idat({0, 1, 2, 3}).Iend()) << true;
        // For RGB images tRNS holds one 16-bit sample per channel, so this key colour is 1, 2, 3,
        // the pixel itself. The line still tells the user.
        QTest::newRow("RGB with a key colour") << bytes(PngBuilder()
                                                            .Signature()
                                                            .Ihdr(1, 1, 8, 2)
                                                            .Chunk("tRNS", {0, 1, 0, 2, 0, 3})
                                                            .Idat({0, 1, 2, 3})
                                                            .Iend())
                                               << true;
        // Grey with alpha, colour type 4: grey 7, alpha 9.
        QTest::newRow("grey with alpha")
            << bytes(PngBuilder().Signature().Ihdr(1, 1, 8, 4).Idat({0, 7, 9}).Iend()) << false;
        // One palette entry, 1, 2, 3, given alpha 9 by tRNS.
        QTest::newRow("indexed with alpha") << bytes(PngBuilder()
                                                         .Signature()
                                                         .Ihdr(1, 1, 8, 3)
                                                         .Chunk("PLTE", {1, 2, 3})
                                                         .Chunk("tRNS", {9})
                                                         .Idat({0, 0})
                                                         .Iend())
                                            << false;
    }

    void statusLineTellsWhenTheThresholdLeavesTheImage()
    {
        QFETCH(QByteArray, png);
        QFETCH(bool, told);
        // The kind is judged as the file is opened, with the slider still at 0.
        QVERIFY(OpenAndWait(WriteFile(dir_, QStringLiteral("kind.png"), png)));
        QCOMPARE(Child<QLabel>("EffectLine")->text().contains(QStringLiteral("leaves it as it is")),
                 told);
    }

    void dropOfSeveralFilesOpensTheFirstPngAndSaysSo()
    {
        QMimeData files;
        // Three URLs: a text file and another PNG that do not exist, with ramp.png between them.
        // The first PNG in the list is the one that opens.
        files.setUrls({QUrl::fromLocalFile(dir_.filePath(QStringLiteral("notes.txt"))),
                       QUrl::fromLocalFile(ramp_),
                       QUrl::fromLocalFile(dir_.filePath(QStringLiteral("other.png")))});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, {});
        QApplication::sendEvent(form_.get(), &enter);
        // The window accepts the drag because it holds a PNG, although other files come with it.
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &files, Qt::LeftButton, {});
        QApplication::sendEvent(form_.get(), &drop);
        QTRY_COMPARE(Title(), QStringLiteral("DRAXL - ramp.png"));
        const QString note = form_->statusBar()->currentMessage();
        // The note tells how many files were dropped and which one opened.
        QVERIFY2(note.contains(QStringLiteral("3 files were dropped")) &&
                     note.contains(QStringLiteral("ramp.png")),
                 qPrintable(note));
    }

    void droppedPngOpens()
    {
        QMimeData notPng;
        notPng.setUrls({QUrl::fromLocalFile(dir_.filePath(QStringLiteral("picture.jpg")))});
        // A drag with no PNG is refused at once.
        QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &notPng, Qt::LeftButton, {});
        QApplication::sendEvent(form_.get(), &refused);
        QVERIFY(!refused.isAccepted());

        QMimeData png;
        png.setUrls({QUrl::fromLocalFile(ramp_)});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &png, Qt::LeftButton, {});
        QApplication::sendEvent(form_.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &png, Qt::LeftButton, {});
        QApplication::sendEvent(form_.get(), &drop);
        QTRY_COMPARE(Title(), QStringLiteral("DRAXL - ramp.png"));
    }

    void copyAndPasteGoThroughTheDesktopClipboard()
    {
        QVERIFY(OpenAndWait(ramp_));
        // A mouse change at 128, so the paste below replaces an image with unsaved changes.
        MouseUpAt(128);
        Child<QAction>("Copy1")->trigger();
        Settle();
        // The copy goes to the desktop clipboard at the image's 6 × 1 size.
        QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(6, 1));

        QImage pasted(3, 2, QImage::Format_RGB32);
        pasted.fill(QColor(10, 20, 30));
        QGuiApplication::clipboard()->setImage(pasted);
        Settle();
        QVERIFY(Child<QAction>("Paste1")->isEnabled());
        QString asked;
        // Discard answers the unsaved-changes question, and the question's text is kept to
        // compare.
        AnswerNextMessageBox(QMessageBox::Discard, &asked);
        Child<QAction>("Paste1")->trigger();
        QTRY_COMPARE(Title(), QStringLiteral("DRAXL - pasted image*"));
        QCOMPARE(asked, QStringLiteral("Save changes to ramp.png?"));
        QCOMPARE(Child<TImageView>("Image1")->size(), QSize(3, 2));
        // A pasted RGB image comes in opaque: every pixel has alpha 255.
        QCOMPARE(RowOf(form_->SourceImage(), 1), std::vector<Rgba>(3, Rgba{10, 20, 30, 255}));
        QVERIFY(!Child<QLabel>("EffectLine")->text().isEmpty());
    }

    // --- the view's commands ---

    void fitShowsTheWholeImageAndZoomKeepsImagesAndSave()
    {
        // 2000 pixels wide and all with alpha 40, so a threshold of 41 blackens each of them.
        const QString wide = WriteRgbaRow(dir_, QStringLiteral("wide.png"),
                                          std::vector<Rgba>(2000, Rgba{1, 2, 3, 40}));
        QVERIFY(OpenAndWait(wide));
        MouseUpAt(41);
        auto* view = Child<TImageView>("Image1");
        auto* box = Child<QScrollArea>("ScrollBox1");
        Child<QAction>("FitToWindow1")->trigger();
        QVERIFY(view->Zoom() < 1.0);
        QVERIFY(view->width() <= box->viewport()->width());
        QCOMPARE(box->horizontalScrollBar()->maximum(), 0);
        // The zoom shows to one decimal: qRound(zoom × 1000) / 10, for example 0.2534 becomes 25.3
        // %.
        QCOMPARE(Child<QLabel>("ZoomLabel")->text(),
                 QStringLiteral("Zoom %1 %").arg(qRound(view->Zoom() * 1000) / 10.0));

        Child<QAction>("ZoomIn1")->trigger();
        Child<QAction>("ZoomIn1")->trigger();
        // Two steps from the fitted zoom make the view wider than the viewport.
        QVERIFY(view->width() > box->viewport()->width());
        // Zoom changes only the view: the working copy stays all black with alpha 40.
        QCOMPARE(RowOf(form_->WorkingImage()), std::vector<Rgba>(2000, Rgba{0, 0, 0, 40}));
        const QString saved = dir_.filePath(QStringLiteral("zoomed.png"));
        QVERIFY(SaveAndWait(saved));
        QCOMPARE(ColourTypeOf(saved), uint8_t{6});

        // Fit stays the mode for the next image, shown from its top left.
        QVERIFY(OpenAndWait(wide));
        QVERIFY(view->width() <= box->viewport()->width());
        QCOMPARE(box->horizontalScrollBar()->value(), 0);
        // Widening the window fits again, so the view takes the viewport's new width.
        form_->resize(form_->width() + 200, form_->height());
        Settle();
        QCOMPARE(view->width(), box->viewport()->width());

        Child<QAction>("ActualSize1")->trigger();
        // Actual Size shows the image at 1:1, and that mode also holds for the next open.
        QCOMPARE(view->size(), QSize(2000, 1));
        QVERIFY(OpenAndWait(wide));
        QCOMPARE(view->Zoom(), 1.0);
    }

    void fitNeverEnlargesAndStepsKeepTheZoom()
    {
        QVERIFY(OpenAndWait(ramp_));
        Child<QAction>("FitToWindow1")->trigger();
        // Fit never enlarges: the 6 × 1 ramp stays at its own size.
        QCOMPARE(Child<TImageView>("Image1")->size(), QSize(6, 1));
        Child<QAction>("ZoomIn1")->trigger();
        MouseUpAt(200);
        // One Zoom In makes 6 × 1 into 9 × 2, and the step applied after it keeps that size.
        QCOMPARE(Child<TImageView>("Image1")->size(), QSize(9, 2));
        // Below 200 are the alphas 0, 1, 127 and 128.
        QCOMPARE(RowOf(Shown(*form_)), Blackened(4, true));
    }

    // An image smaller than the view sits in its centre, at 1:1 as when
    // fitted; a larger one is shown from its top left.
    void zoomedImageIsCentredAndActualSizeStartsAtTheTopLeft()
    {
        auto* view = Child<TImageView>("Image1");
        const QWidget* viewport = Child<QScrollArea>("ScrollBox1")->viewport();
        // Within a pixel: how an odd margin is split is Qt's own.
        auto centred = [&] {
            // Twice the view's offset, less the free room, is zero when the view is centred; each
            // axis may be off by one pixel for an odd margin.
            const QPoint off = 2 * view->pos() - QPoint(viewport->width() - view->width(),
                                                        viewport->height() - view->height());
            return qAbs(off.x()) <= 1 && qAbs(off.y()) <= 1;
        };
        QVERIFY(OpenAndWait(ramp_));
        Settle();
        QCOMPARE(view->size(), QSize(6, 1));
        // Straight after the open, before any zoom command, the view stands at the top left.
        QCOMPARE(view->pos(), QPoint(0, 0));
        Child<QAction>("ZoomIn1")->trigger();
        Settle();
        QCOMPARE(view->size(), QSize(9, 2));
        QVERIFY(centred());

        const QString wide = WriteRgbaRow(dir_, QStringLiteral("wide.png"),
                                          std::vector<Rgba>(2000, Rgba{1, 2, 3, 40}));
        QVERIFY(OpenAndWait(wide));
        Child<QAction>("FitToWindow1")->trigger();
        Settle();
        // The fitted wide image is wider than 100 pixels and still centred, as it is only one row
        // high.
        QVERIFY(view->width() > 100);
        QVERIFY(centred());

        const QString big = WriteFile(dir_, QStringLiteral("big.png"),
                                      AsByteArray(MakePng(1000, 800, 8, 0, Bytes(1001 * 800))));
        // Actual Size with an image larger than the viewport: it is shown from its top left.
        Child<QAction>("ActualSize1")->trigger();
        QVERIFY(OpenAndWait(big));
        Settle();
        QCOMPARE(view->pos(), QPoint(0, 0));
    }

    void ctrlWheelZoomsAboutThePointer()
    {
        const QString wide = WriteRgbaRow(dir_, QStringLiteral("wide.png"),
                                          std::vector<Rgba>(4000, Rgba{1, 2, 3, 255}));
        Child<QAction>("ActualSize1")->trigger();
        QVERIFY(OpenAndWait(wide));
        auto* box = Child<QScrollArea>("ScrollBox1");
        box->horizontalScrollBar()->setValue(1000);
        // The pointer is 100 pixels into the viewport, over image column 1000 + 100 = 1100.
        const QPoint at(100, 0);
        // A delta of 120 is one wheel notch.
        QWheelEvent wheel(at, box->viewport()->mapToGlobal(at), {}, {0, 120}, Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(box->viewport(), &wheel);
        QCOMPARE(Child<TImageView>("Image1")->Zoom(), 1.5);
        // The column under the pointer stays: 1100 × 1.5 = 1650 in the view, less the pointer's
        // 100, gives a scroll of 1550.
        QCOMPARE(box->horizontalScrollBar()->value(), 1100 * 3 / 2 - 100);
    }

    void backgroundShowsUnderTransparentPixels_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QRgb>("corner");
        QTest::newRow("black") << "BackgroundBlack1" << qRgb(0, 0, 0);
        QTest::newRow("white") << "BackgroundWhite1" << qRgb(255, 255, 255);
        // The checkerboard's corner square is 0xCC grey.
        QTest::newRow("checkerboard") << "BackgroundChecker1" << qRgb(0xCC, 0xCC, 0xCC);
    }

    void backgroundShowsUnderTransparentPixels()
    {
        QFETCH(QString, choice);
        QFETCH(QRgb, corner);
        // Twenty fully transparent pixels, so only the background shows through.
        const QString clear = WriteRgbaRow(dir_, QStringLiteral("clear.png"),
                                           std::vector<Rgba>(20, Rgba{9, 9, 9, 0}));
        QVERIFY(OpenAndWait(clear));
        auto* view = Child<TImageView>("Image1");
        // Before any choice, the view shows its own palette colour for its background role.
        const QRgb window = view->palette().color(view->backgroundRole()).rgb();
        QCOMPARE(view->grab().toImage().pixel(0, 0), window);
        Child<QAction>(choice.toLatin1().constData())->trigger();
        const QImage shown = view->grab().toImage();
        QCOMPARE(shown.pixel(0, 0), corner);
        if (choice == QStringLiteral("BackgroundChecker1"))
            QCOMPARE(shown.pixel(8, 0), qRgb(0x99, 0x99, 0x99));
    }

    void compareShowsTheImageAsOpened()
    {
        QVERIFY(OpenAndWait(ramp_));
        MouseUpAt(255);
        // At 255 every pixel but the opaque one is blackened.
        QCOMPARE(RowOf(Shown(*form_)), Blackened(5, true));
        // Compare toggles what the view draws between the image as opened and the working copy.
        Child<QAction>("Compare1")->trigger();
        QCOMPARE(RowOf(Shown(*form_)), RampRow());
        Child<QAction>("Compare1")->trigger();
        QCOMPARE(RowOf(Shown(*form_)), Blackened(5, true));

        auto* slider = Child<TMyTrackBar>("ThresholdBar");
        // Held Space on the slider compares too, for as long as it is held.
        QTest::keyPress(slider, Qt::Key_Space);
        QCOMPARE(RowOf(Shown(*form_)), RampRow());
        QTest::keyRelease(slider, Qt::Key_Space);
        // QTRY because the release takes effect only after a short wait, not at once.
        QTRY_COMPARE(RowOf(Shown(*form_)), Blackened(5, true));
        // Comparing never changes the working copy.
        QCOMPARE(RowOf(form_->WorkingImage()), Blackened(5, true));
    }

    void statusLineCountsTheStepAndTellsWhatSaveWrites()
    {
        QVERIFY(OpenAndWait(ramp_));
        auto* line = Child<QLabel>("EffectLine");
        // The line starts with the size, the colour format and the bit depth.
        QVERIFY2(line->text().startsWith(QStringLiteral("6 × 1, RGBA, 8-bit")),
                 qPrintable(line->text()));
        QVERIFY(line->text().contains(QStringLiteral("0 of 6 pixels blackened (0.0 %)")));
        auto* rule = Child<QLabel>("SaveRuleLabel");
        // Right after an open, Save keeps the alpha.
        QCOMPARE(rule->text(), QStringLiteral("Save: with alpha"));
        QCOMPARE(rule->toolTip(), QStringLiteral("Save keeps the alpha channel"));
        Child<TMyTrackBar>("ThresholdBar")->setValue(127);
        QTest::keyClick(Child<TMyTrackBar>("ThresholdBar"), Qt::Key_Right);
        Settle();
        // A keyboard step to 128 blackens 3 of 6, 50.0 %, and switches Save to RGB.
        QVERIFY2(line->text().contains(QStringLiteral("3 of 6 pixels blackened (50.0 %)")),
                 qPrintable(line->text()));
        QCOMPARE(rule->text(), QStringLiteral("Save: RGB, no alpha"));
        // startsWith, as the tooltip may go on after saying what made the change.
        QVERIFY(rule->toolTip().startsWith(
            QStringLiteral("Save writes RGB without alpha (last change by keyboard)")));
        MouseUpAt(255);
        // A mouse release at 255 blackens 5 of 6, 83.3 %, and gives Save its alpha back.
        QVERIFY(line->text().contains(QStringLiteral("5 of 6 pixels blackened (83.3 %)")));
        QCOMPARE(rule->text(), QStringLiteral("Save: with alpha"));
    }

    // What Save writes stays whole at the first size in either language,
    // with the pointer over the image; the share is written as the language
    // writes numbers.
    void saveRuleIsWholeAtTheFirstSize_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("share");
        QTest::newRow("program's own") << QString() << "(50.0 %)";
        // Russian writes the decimal with a comma.
        QTest::newRow("Russian") << "ru_RU"
                                 << "(50,0 %)";
    }

    void saveRuleIsWholeAtTheFirstSize()
    {
        QFETCH(QString, language);
        QFETCH(QString, share);
        form_.reset();
        TApplication::SetLanguage(language.isEmpty() ? kNoLanguage : QLocale(language));
        form_ = std::make_unique<TForm1>();
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        // The window's first width, which it must keep to the end.
        QCOMPARE(form_->centralWidget()->width(), 535);
        QVERIFY(OpenAndWait(ramp_));
        auto* rule = Child<QLabel>("SaveRuleLabel");
        auto* bar = form_->statusBar();
        const auto whole = [&] {
            const QRect shown = rule->geometry();
            // Whole means visible, inside the status bar, and at least as wide as its text.
            return rule->isVisible() && bar->rect().contains(shown) &&
                   shown.width() >= rule->fontMetrics().horizontalAdvance(rule->text());
        };
        for (const bool byKeyboard : {false, true}) {
            // Both rounds reach 128, once by mouse and once by keyboard, so both texts of the rule
            // are measured.
            Child<TMyTrackBar>("ThresholdBar")->setValue(127);
            if (byKeyboard) {
                QTest::keyClick(Child<TMyTrackBar>("ThresholdBar"), Qt::Key_Right);
                Settle();
            } else {
                MouseUpAt(128);
            }
            // A different pixel in each round, so each round brings a new pointer move and a pixel
            // readout that takes room on the line.
            QTest::mouseMove(Child<TImageView>("Image1"), QPoint(byKeyboard ? 4 : 5, 0));
            QVERIFY(!Child<QLabel>("PixelLabel")->text().isEmpty());
            QTRY_VERIFY2(whole(), qPrintable(rule->text()));
            QVERIFY2(Child<QLabel>("EffectLine")->text().contains(share),
                     qPrintable(Child<QLabel>("EffectLine")->text()));
        }
        // The window did not grow to make room for the text.
        QCOMPARE(form_->width(), 535);
    }

    void pixelUnderThePointerShowsItsValues()
    {
        QVERIFY(OpenAndWait(ramp_));
        Child<QAction>("ZoomIn1")->trigger();
        Child<QAction>("ZoomIn1")->trigger();  // 2:1
        // At 2:1, view point (9, 1) is image pixel (4, 0), which is the ramp's alpha 254.
        QTest::mouseMove(Child<TImageView>("Image1"), QPoint(9, 1));
        QCOMPARE(Child<QLabel>("PixelLabel")->text(), QStringLiteral("4, 0: 200 100 50 254"));
        // A point below the one-row image clears the readout.
        QTest::mouseMove(Child<TImageView>("Image1"), QPoint(5, 100));
        QVERIFY(Child<QLabel>("PixelLabel")->text().isEmpty());
    }

    void spinBoxIsAKeyboardChangeOfTheSlider()
    {
        QVERIFY(OpenAndWait(ramp_));
        auto* spin = Child<QSpinBox>("ThresholdSpin");
        // A spin box change counts as a keyboard change of the slider: the caption follows, and
        // Save drops the alpha.
        spin->setValue(128);
        Settle();
        QCOMPARE(Child<TMyTrackBar>("ThresholdBar")->value(), 128);
        QCOMPARE(Child<QGroupBox>("GroupBox1")->title(), QStringLiteral("Порог - 128"));
        QCOMPARE(RowOf(form_->WorkingImage()), Blackened(3, false));
        MouseUpAt(200);
        // A mouse change on the slider shows in the spin box too.
        QCOMPARE(spin->value(), 200);
    }

    // --- menus ---

    void commandsHaveMnemonicsAndStandardKeys_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<QKeySequence>>("keys");
        // The platform's own bindings for each standard key, so the expected lists differ from one
        // desktop to another.
        auto standard = [](QKeySequence::StandardKey key) {
            return QKeySequence::keyBindings(key);
        };
        QTest::newRow("Open") << "Open1"
                              << "&Open…" << standard(QKeySequence::Open);
        QTest::newRow("Save") << "Save1"
                              << "&Save…" << standard(QKeySequence::Save);
        QTest::newRow("Copy") << "Copy1"
                              << "&Copy" << standard(QKeySequence::Copy);
        QTest::newRow("Paste") << "Paste1"
                               << "&Paste" << standard(QKeySequence::Paste);
        QTest::newRow("Zoom In") << "ZoomIn1"
                                 << "Zoom &In"
                                 << (standard(QKeySequence::ZoomIn)
                                     << QKeySequence(Qt::CTRL | Qt::Key_Equal));
        QTest::newRow("Zoom Out") << "ZoomOut1"
                                  << "Zoom &Out" << standard(QKeySequence::ZoomOut);
        const QList<QKeySequence> quit = standard(QKeySequence::Quit);
        QTest::newRow("Exit") << "Exit1"
                              << "E&xit"
                              << (quit.isEmpty()
                                      ? QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Q)}
                                      : quit);
    }

    void commandsHaveMnemonicsAndStandardKeys()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QList<QKeySequence>, keys);
        QAction* action = Child<QAction>(name.toLatin1().constData());
        QCOMPARE(action->text(), text);
        QVERIFY(!keys.isEmpty());
        // The lists must match in content and in order.
        QCOMPARE(action->shortcuts(), keys);
    }

    // Every menu and every item can be reached by its underlined letter,
    // distinct within its menu.
    void everyMenuAndItemHasItsOwnMnemonic_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("program's own") << QString();
        QTest::newRow("Russian") << "ru_RU";
    }

    void everyMenuAndItemHasItsOwnMnemonic()
    {
        QFETCH(QString, language);
        // The Russian row builds a new window in Russian; the other row uses the window that init
        // built.
        if (!language.isEmpty()) {
            form_.reset();
            TApplication::SetLanguage(QLocale(language));
            form_ = std::make_unique<TForm1>();
        }
        // A std::function so the lambda can call itself for each submenu. Each call has its own
        // set of letters, as mnemonics need to differ only within one menu.
        std::function<void(const QList<QAction*>&)> check = [&](const QList<QAction*>& actions) {
            QSet<QChar> letters;
            for (QAction* action : actions) {
                // Separators have no text, and the recent entries take numbered mnemonics from
                // their place in the list.
                if (action->isSeparator() || action->objectName().startsWith(u"Recent")) continue;
                const QString text = action->text();
                const qsizetype at = text.indexOf(u'&');
                // The & must exist and must not be the last character.
                QVERIFY2(at >= 0 && at + 1 < text.size(), qPrintable(text));
                // Compared in lower case, as a letter matches either case.
                const QChar letter = text.at(at + 1).toLower();
                QVERIFY2(!letters.contains(letter), qPrintable(text));
                letters.insert(letter);
                // A menu's own letter is checked among its siblings, and its items among
                // themselves.
                if (action->menu() != nullptr) check(action->menu()->actions());
            }
        };
        check(Child<QMenuBar>("MainMenu1")->actions());
    }

    void openRecentListsTheLastEightFilesNewestFirst()
    {
        QStringList files;
        for (int i = 0; i < 10; ++i)
            files << WriteRgbaRow(dir_, QStringLiteral("recent%1.png").arg(i), {{1, 2, 3, 4}});
        // Empty, the menu is disabled.
        QVERIFY(!Child<QMenu>("OpenRecent1")->isEnabled());
        // Ten files opened one after another, so the oldest two drop out of the list.
        for (const QString& file : files) QVERIFY(OpenAndWait(file));
        // Opening recent4 again moves it to the top without a second entry: 4, then 9 down to 5,
        // then 3 and 2.
        QVERIFY(OpenAndWait(files[4]));  // again: moves to the top, once
        auto entries = [this] {
            QStringList texts;
            for (QAction* action : Child<QMenu>("OpenRecent1")->actions())
                if (!action->isSeparator() && action->objectName() != u"ClearRecent1")
                    texts << action->text();
            return texts;
        };
        const QStringList expected{"&1 recent4.png", "&2 recent9.png", "&3 recent8.png",
                                   "&4 recent7.png", "&5 recent6.png", "&6 recent5.png",
                                   "&7 recent3.png", "&8 recent2.png"};
        QCOMPARE(entries(), expected);
        QVERIFY(Child<QMenu>("OpenRecent1")->isEnabled());

        // The next start offers the same files; an entry opens its file.
        form_ = std::make_unique<TForm1>();
        // A new window reads the same list back from the settings.
        QCOMPARE(entries(), expected);
        // The third entry is recent8.png; opening it moves it to the top.
        Child<QAction>("Recent3")->trigger();
        QTRY_COMPARE(Title(), QStringLiteral("DRAXL - recent8.png"));
        QVERIFY(Idle());
        QCOMPARE(entries().first(), QStringLiteral("&1 recent8.png"));

        // Clearing empties and disables the menu, and the next window finds the list empty too.
        Child<QAction>("ClearRecent1")->trigger();
        QVERIFY(entries().isEmpty());
        QVERIFY(!Child<QMenu>("OpenRecent1")->isEnabled());
        form_ = std::make_unique<TForm1>();
        QVERIFY(entries().isEmpty());
    }

    // A file that is gone is dropped from the list when opening it fails;
    // a damaged one stays, the user may mend it.
    void recentFileThatIsGoneIsForgotten()
    {
        const QString gone = WriteRgbaRow(dir_, QStringLiteral("gone.png"), {{1, 2, 3, 4}});
        // The list is now ramp.png first and gone.png second.
        QVERIFY(OpenAndWait(gone));
        QVERIFY(OpenAndWait(ramp_));
        QVERIFY(QFile::remove(gone));
        ErrorBoxCatcher errors;
        // Recent2 is gone.png, which no longer exists.
        Child<QAction>("Recent2")->trigger();
        QTRY_COMPARE(errors.messages.size(), 1);
        QVERIFY(Idle());
        // The stored list keeps only ramp.png, by its absolute path.
        QCOMPARE(TRecentFiles().Files(), QStringList{QFileInfo(ramp_).absoluteFilePath()});
        QVERIFY(Child<QMenu>("OpenRecent1")->findChild<QAction*>(QStringLiteral("Recent2")) ==
                nullptr);
    }

    // --- what happens below the threshold ---

    void belowTheThresholdControlDrivesPreviewAndSave_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bool>("binary");
        QTest::addColumn<std::vector<Rgba>>("expected");
        QTest::addColumn<QString>("told");
        // Each row gives the rule chosen after a mouse release at 150, whether alpha is made
        // binary, the row expected and the words on the status line.
        QTest::newRow("blacken") << "Blacken" << false
                                 << std::vector<Rgba>{{0, 0, 0, 0}, {0, 0, 0, 100}, kVisible}
                                 << "2 of 3 pixels blackened";
        // The fill colour is the one the dialog returns, 10, 20, 30, which the line writes as
        // #0a141e.
        QTest::newRow("fill") << "Fill…" << false
                              << std::vector<Rgba>{{10, 20, 30, 0}, {10, 20, 30, 100}, kVisible}
                              << "2 of 3 pixels filled with #0a141e";
        // The hidden pixels take kVisible's colour and keep their own alpha.
        QTest::newRow("bleed") << "Bleed" << false
                               << std::vector<Rgba>{{100, 50, 25, 0}, {100, 50, 25, 100}, kVisible}
                               << "2 of 3 pixels bled";
        // Clear also sets the alpha to 0.
        QTest::newRow("clear") << "Clear" << false
                               << std::vector<Rgba>{{0, 0, 0, 0}, {0, 0, 0, 0}, kVisible}
                               << "2 of 3 pixels cleared";
        // With binary alpha, alpha 100 below the threshold becomes 0 and alpha 200 above it
        // becomes 255.
        QTest::newRow("blacken, binary alpha")
            << "Blacken" << true
            << std::vector<Rgba>{{0, 0, 0, 0}, {0, 0, 0, 0}, {100, 50, 25, 255}}
            << "alpha made binary";
        QTest::newRow("fill, binary alpha")
            << "Fill…" << true
            << std::vector<Rgba>{{10, 20, 30, 0}, {10, 20, 30, 0}, {100, 50, 25, 255}}
            << "alpha made binary";
    }

    // The choice is made after the step, so it alone must rebuild the view.
    void belowTheThresholdControlDrivesPreviewAndSave()
    {
        QFETCH(QString, choice);
        QFETCH(bool, binary);
        QFETCH(std::vector<Rgba>, expected);
        QFETCH(QString, told);
        QVERIFY(OpenAndWait(hidden_));
        MouseUpAt(150);
        // The default Blacken applies first, before the choice is made.
        QCOMPARE(RowOf(form_->WorkingImage()), HiddenBlackened());
        // The colour dialog is answered in advance, because ChooseBelow opens it for Fill….
        if (choice == QStringLiteral("Fill…"))
            AnswerNextColourDialog([](QColorDialog& dialog) {
                dialog.setCurrentColor(QColor(10, 20, 30));
                dialog.accept();
            });
        ChooseBelow(choice);
        // Set after the choice, so both changes must reach the view with no new step of the
        // slider.
        Child<QCheckBox>("BinaryAlphaBox")->setChecked(binary);
        Settle();
        QCOMPARE(RowOf(form_->WorkingImage()), expected);
        QCOMPARE(RowOf(Shown(*form_)), expected);
        QVERIFY2(Child<QLabel>("EffectLine")->text().contains(told),
                 qPrintable(Child<QLabel>("EffectLine")->text()));
        // Neither control changes Save's rule: it still keeps the alpha.
        QCOMPARE(Child<QLabel>("SaveRuleLabel")->text(), QStringLiteral("Save: with alpha"));

        const QString saved = dir_.filePath(QStringLiteral("below.png"));
        QVERIFY(SaveAndWait(saved));
        TPNGObject image;
        ReadFile(image, saved);
        // The saved file holds the same pixels as the preview.
        QCOMPARE(RowOf(image), expected);
    }

    // The next image opens with the choice too; a keyboard change keeps
    // its rule that Save drops the alpha.
    void choiceHoldsForTheNextOpenAndTheKeyboardRule()
    {
        // A window built over cleared settings starts with Blacken and without binary alpha.
        QCOMPARE(Child<QComboBox>("HiddenFillBox")->currentText(), QStringLiteral("Blacken"));
        QVERIFY(!Child<QCheckBox>("BinaryAlphaBox")->isChecked());
        ChooseBelow(QStringLiteral("Clear"));
        // No image is open yet: the value is only kept, and the open below applies it.
        Child<TMyTrackBar>("ThresholdBar")->setValue(150);
        QVERIFY(OpenAndWait(hidden_));
        // The open applies Clear at 150 straight away.
        QCOMPARE(RowOf(form_->WorkingImage()),
                 (std::vector<Rgba>{{0, 0, 0, 0}, {0, 0, 0, 0}, kVisible}));

        // A keyboard step from 150 to 149; both hidden alphas stay below it.
        QTest::keyClick(Child<TMyTrackBar>("ThresholdBar"), Qt::Key_Left);
        ChooseBelow(QStringLiteral("Bleed"));
        Settle();
        // Bleed with the keyboard rule: every pixel takes kVisible's colour and alpha 255.
        QCOMPARE(RowOf(form_->WorkingImage()),
                 (std::vector<Rgba>{{100, 50, 25, 255}, {100, 50, 25, 255}, {100, 50, 25, 255}}));
        const QString saved = dir_.filePath(QStringLiteral("bled-rgb.png"));
        QVERIFY(SaveAndWait(saved));
        // The keyboard rule holds through the choice: Save writes RGB.
        QCOMPARE(ColourTypeOf(saved), uint8_t{2});
    }

    void cancelledFillColourKeepsTheChoice()
    {
        QVERIFY(OpenAndWait(hidden_));
        MouseUpAt(150);
        // Clear is chosen first, so the test can see that it stays.
        ChooseBelow(QStringLiteral("Clear"));
        bool answered = false;
        AnswerNextColourDialog([&](QColorDialog& dialog) {
            answered = true;
            dialog.setCurrentColor(QColor(10, 20, 30));
            dialog.reject();
        });
        ChooseBelow(QStringLiteral("Fill…"));
        Settle();
        QVERIFY(answered);
        // A cancelled colour dialog leaves the earlier choice and its pixels.
        QCOMPARE(Child<QComboBox>("HiddenFillBox")->currentText(), QStringLiteral("Clear"));
        QCOMPARE(RowOf(form_->WorkingImage()),
                 (std::vector<Rgba>{{0, 0, 0, 0}, {0, 0, 0, 0}, kVisible}));
    }

    void fillColourIsRememberedForTheNextWindow()
    {
        AnswerNextColourDialog([](QColorDialog& dialog) {
            dialog.setCurrentColor(QColor(10, 20, 30));
            dialog.accept();
        });
        // No image needs to be open to choose the colour.
        ChooseBelow(QStringLiteral("Fill…"));
        // A new window reads the remembered colour from the settings.
        form_ = std::make_unique<TForm1>();
        QColor offered;
        AnswerNextColourDialog([&](QColorDialog& dialog) {
            offered = dialog.currentColor();
            dialog.reject();
        });
        ChooseBelow(QStringLiteral("Fill…"));
        // The dialog offers the colour from the earlier window.
        QCOMPARE(offered, QColor(10, 20, 30));
        // Only the colour is remembered: the list starts at Blacken again.
        QCOMPARE(Child<QComboBox>("HiddenFillBox")->currentText(), QStringLiteral("Blacken"));
    }

    // Geometry, each dialog's last folder, the zoom mode and the background
    // come back in the next window.
    void settingsAreRestoredByANewWindow()
    {
        // One folder for each dialog: Open, Save and Save Optimised. Each dialog must return to
        // its own folder.
        QTemporaryDir folders[3];
        const QString opened = WriteRgbaRow(folders[0], QStringLiteral("wide.png"),
                                            std::vector<Rgba>(2000, Rgba{1, 2, 3, 40}));
        AnswerNextFileDialog([&](QFileDialog& dialog) { Choose(dialog, opened); });
        Child<QAction>("Open1")->trigger();
        QTRY_COMPARE(Title(), QStringLiteral("DRAXL - wide.png"));
        QVERIFY(Idle());
        const char* saves[] = {"Save1", "SaveOptimised1"};
        // Each save goes to its own folder, so each save dialog has its own folder to remember.
        for (int i = 0; i < 2; ++i) {
            const QString saved = folders[i + 1].filePath(QStringLiteral("saved.png"));
            AnswerNextFileDialog([&](QFileDialog& dialog) { Choose(dialog, saved); });
            Child<QAction>(saves[i])->trigger();
            QTRY_VERIFY(QFileInfo::exists(saved));
            QVERIFY(Idle());
        }
        Child<QAction>("FitToWindow1")->trigger();
        Child<QAction>("BackgroundBlack1")->trigger();
        form_->setGeometry(QRect(40, 30, 700, 500));
        // Read back from the window, because the window system may place it a little differently
        // from what was asked.
        const QRect geometry = form_->geometry();
        // The next window is expected to find these settings after this close.
        form_->close();

        form_ = std::make_unique<TForm1>();
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        // The geometry comes back exactly as read before the close.
        QCOMPARE(form_->geometry(), geometry);
        QVERIFY(Child<QAction>("BackgroundBlack1")->isChecked());
        QCOMPARE(Child<TImageView>("Image1")->Background(), ViewBackground::Black);
        const char* dialogs[] = {"Open1", "Save1", "SaveOptimised1"};
        for (int i = 0; i < 3; ++i) {
            QString folder;
            AnswerNextFileDialog([&](QFileDialog& dialog) {
                folder = dialog.directory().absolutePath();
                dialog.reject();
            });
            // Save's commands wait for an image; a pasted one has no file
            // of its own to start at.
            if (i == 1) {
                // A pasted image enables Save's commands, and having no file, it leaves each
                // dialog to start at its remembered folder.
                QImage pasted(3, 2, QImage::Format_RGB32);
                pasted.fill(Qt::red);
                QGuiApplication::clipboard()->setImage(pasted);
                QTRY_VERIFY(Child<QAction>("Paste1")->isEnabled());
                Child<QAction>("Paste1")->trigger();
                QTRY_VERIFY(Child<QAction>("Save1")->isEnabled());
            }
            Child<QAction>(dialogs[i])->trigger();
            QTRY_VERIFY(!folder.isEmpty());
            // Each dialog opens in the folder it was last used in.
            QCOMPARE(folder, QDir(folders[i].path()).absolutePath());
        }
        QVERIFY(OpenAndWait(opened));
        // The Fit mode also came back: the 2000-wide image opens at less than 1:1.
        QVERIFY(Child<TImageView>("Image1")->Zoom() < 1.0);
    }

    // Without settings the window starts at its first size and place.
    void firstStartWithoutSettingsIsTheFormAsDescribed()
    {
        // With no settings the window stands at (0, 0) with its first client size and the window's
        // own background.
        QCOMPARE(form_->pos(), QPoint(0, 0));
        QCOMPARE(form_->centralWidget()->size(), QSize(535, 346));
        QVERIFY(Child<QAction>("BackgroundWindow1")->isChecked());
        QVERIFY(OpenAndWait(ramp_));
        // Small images open at 1:1.
        QCOMPARE(Child<TImageView>("Image1")->Zoom(), 1.0);
    }

    // The desktop's language chooses the texts; where none matches they are
    // the program's own, whose caption is Russian.
    void textsFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("status");
        QTest::newRow("Russian") << "ru_RU"
                                 << "Порог - %1"
                                 << "&Файл"
                                 << "Зачернено пикселей: 3 из 6";
        QTest::newRow("English") << "en_GB"
                                 << "Threshold - %1"
                                 << "&File"
                                 << "3 of 6 pixels blackened";
        // German has no translation: the caption stays in the program's own Russian, and the other
        // texts fall back to English.
        QTest::newRow("German, not translated") << "de_DE"
                                                << "Порог - %1"
                                                << "&File"
                                                << "3 of 6 pixels blackened";
    }

    void textsFollowTheLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, caption);
        QFETCH(QString, file);
        QFETCH(QString, status);
        form_.reset();
        TApplication::SetLanguage(QLocale(language));
        form_ = std::make_unique<TForm1>();
        form_->show();
        // Before any image the caption shows 1, whatever the language.
        QCOMPARE(Child<QGroupBox>("GroupBox1")->title(), caption.arg(1));
        QCOMPARE(Child<QMenu>("File1")->title(), file);
        QVERIFY(OpenAndWait(ramp_));
        Child<TMyTrackBar>("ThresholdBar")->setValue(127);
        QTest::keyClick(Child<TMyTrackBar>("ThresholdBar"), Qt::Key_Right);
        Settle();
        // A keyboard step to 128 blackens 3 of 6, as the status text says.
        QCOMPARE(Child<QGroupBox>("GroupBox1")->title(), caption.arg(128));
        QVERIFY2(Child<QLabel>("EffectLine")->text().contains(status),
                 qPrintable(Child<QLabel>("EffectLine")->text()));
    }

    // Qt's own dialogs speak the program's language where Qt has it.
    void qtsOwnTextsFollowARussianDesktop()
    {
        const QString qtRussian =
            QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_ru.qm");
        // The check needs Qt's Russian file; without it the test is skipped rather than failed.
        if (!QFile::exists(qtRussian)) QSKIP("Qt's Russian translation is not installed");
        TApplication::SetLanguage(QLocale(QStringLiteral("ru_RU")));
        // Qt's file dialog text comes out in Russian once Russian is chosen.
        QCOMPARE(QCoreApplication::translate("QFileDialog", "File &name:"),
                 QStringLiteral("&Имя файла:"));
        TApplication::SetLanguage(QLocale(QStringLiteral("de_DE")));
        // German falls back to Qt's English text, not to the program's Russian.
        QCOMPARE(QCoreApplication::translate("QFileDialog", "File &name:"),
                 QStringLiteral("File &name:"));
    }

    void bleedOnAnIndexedImageSaysItCannotApply()
    {
        const QString indexed = WriteIndexedPair(dir_, QStringLiteral("indexed.png"));
        QVERIFY(OpenAndWait(indexed));
        // At 100 the first entry is blackened and the second is left as it was.
        MouseUpAt(100);
        // Without an alpha plane the rows read back with alpha 255.
        QCOMPARE(RowOf(form_->WorkingImage()), (std::vector<Rgba>{{0, 0, 0, 255}, {4, 5, 6, 255}}));
        ChooseBelow(QStringLiteral("Bleed"));
        Settle();
        // Bleed cannot act on this image: the working copy is the image as opened, and the line
        // says why.
        QCOMPARE(RowOf(form_->WorkingImage()), RowOf(form_->SourceImage()));
        QVERIFY2(Child<QLabel>("EffectLine")->text().contains(QStringLiteral("Bleed cannot apply")),
                 qPrintable(Child<QLabel>("EffectLine")->text()));
        ChooseBelow(QStringLiteral("Clear"));
        Settle();
        // Another choice ends the message and applies as usual.
        QVERIFY(!Child<QLabel>("EffectLine")->text().contains(QStringLiteral("Bleed")));
        QCOMPARE(RowOf(form_->WorkingImage()), (std::vector<Rgba>{{0, 0, 0, 255}, {4, 5, 6, 255}}));
    }

    // --- the window as people use it ---

    // The form's caption stays until the first image; from then on it shows
    // the threshold the image was made with.
    void captionShowsTheSlidersValueOnceAnImageIsOpen()
    {
        QVERIFY(OpenAndWait(ramp_));
        // After the first open the caption shows the slider's value, here 0.
        QCOMPARE(Child<QGroupBox>("GroupBox1")->title(), QStringLiteral("Порог - 0"));
        form_ = std::make_unique<TForm1>();
        // A new window with no image yet keeps its own caption whatever the slider's value.
        Child<TMyTrackBar>("ThresholdBar")->setValue(50);
        QCOMPARE(Child<QGroupBox>("GroupBox1")->title(), QStringLiteral("Порог - 1"));
        QVERIFY(OpenAndWait(ramp_));
        // Opening applies 50, and the caption shows it.
        QCOMPARE(Child<QGroupBox>("GroupBox1")->title(), QStringLiteral("Порог - 50"));
    }

    // A keyboard-only user reaches the alpha from the spin box; the action
    // follows the mouse rule, and Binary alpha acts only while there is alpha.
    void keepAlphaChannelGivesTheKeyboardTheAlpha()
    {
        QVERIFY(Activate());
        QVERIFY(OpenAndWait(ramp_));
        QAction* keep = Child<QAction>("KeepAlpha1");
        auto* binary = Child<QCheckBox>("BinaryAlphaBox");
        // After an open, Keep alpha is checked and binary alpha can be used.
        QVERIFY(keep->isEnabled() && keep->isChecked() && binary->isEnabled());
        Child<QSpinBox>("ThresholdSpin")->setFocus();
        // Ctrl+A selects the spin box's number, so the typed digits replace it.
        Type(Qt::Key_A, Qt::ControlModifier);
        // Qt::Key_0 to Qt::Key_9 are consecutive, so adding a digit's value gives its key.
        for (const QChar digit : QStringLiteral("128")) Type(Qt::Key_0 + digit.digitValue());
        Type(Qt::Key_Return);
        QCOMPARE(Child<TMyTrackBar>("ThresholdBar")->value(), 128);
        // A keyboard change unchecks Keep alpha and disables binary alpha, with a tooltip saying
        // why.
        QVERIFY(!keep->isChecked());
        QVERIFY(!binary->isEnabled());
        QVERIFY2(binary->toolTip().contains(QStringLiteral("Save writes RGB")),
                 qPrintable(binary->toolTip()));

        // Ctrl+L checks Keep alpha again, and the value stays at 128.
        Type(Qt::Key_L, Qt::ControlModifier);
        QVERIFY(keep->isChecked() && binary->isEnabled());
        QCOMPARE(Child<QSpinBox>("ThresholdSpin")->value(), 128);
        QCOMPARE(Child<QLabel>("SaveRuleLabel")->text(), QStringLiteral("Save: with alpha"));
        const QString saved = dir_.filePath(QStringLiteral("kept.png"));
        QVERIFY(SaveAndWait(saved));
        QCOMPARE(ColourTypeOf(saved), uint8_t{6});
        TPNGObject image;
        ReadFile(image, saved);
        // With Keep alpha checked, Save writes RGBA with the blackened pixels keeping their alpha.
        QCOMPARE(RowOf(image), Blackened(3, true));
        Type(Qt::Key_B, Qt::AltModifier);  // Space compares: the box goes by its letter
        QTRY_VERIFY(binary->isChecked());  // a mnemonic clicks after a moment

        // Unchecking Keep alpha drops the alpha from the working copy too.
        keep->trigger();
        Settle();
        QCOMPARE(RowOf(form_->WorkingImage()), Blackened(3, false));
        MouseUpAt(128);
        // A mouse release checks Keep alpha again.
        QVERIFY(keep->isChecked());
    }

    // What cannot act on an image without alpha is disabled and says why;
    // the next image with alpha gives it back.
    void controlsThatCannotActSayWhy()
    {
        // A 1 × 1 RGB image: filter byte 0 and the samples 9, 9, 9.
        const QString rgb = WriteFile(dir_, QStringLiteral("rgb.png"),
                                      AsByteArray(MakePng(1, 1, 8, 2, {0, 9, 9, 9})));
        QVERIFY(OpenAndWait(rgb));
        const QList<QWidget*> controls{
            Child<TMyTrackBar>("ThresholdBar"), Child<QSpinBox>("ThresholdSpin"),
            Child<QComboBox>("HiddenFillBox"), Child<QCheckBox>("BinaryAlphaBox")};
        // Each control is disabled, and its tooltip says the image has no alpha channel.
        for (QWidget* control : controls) {
            QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
            QVERIFY2(control->toolTip().contains(QStringLiteral("no alpha channel")),
                     qPrintable(control->objectName()));
        }
        QVERIFY(!Child<QAction>("KeepAlpha1")->isEnabled());
        QVERIFY(OpenAndWait(ramp_));
        // The next image with alpha enables the same controls and removes the reason from their
        // tooltips.
        for (QWidget* control : controls) {
            QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
            QVERIFY(!control->toolTip().contains(QStringLiteral("no alpha channel")));
        }
        QVERIFY(Child<QAction>("KeepAlpha1")->isEnabled());
    }

    // Held Space shows the image as opened whatever control has the focus,
    // and no control takes it: the number stays, the box does not toggle.
    void spaceComparesWhereverTheFocusIs()
    {
        QVERIFY(Activate());
        QVERIFY(OpenAndWait(ramp_));
        // At 255, what the view shows differs clearly from the image as opened.
        MouseUpAt(255);
        auto* spin = Child<QSpinBox>("ThresholdSpin");
        auto* binary = Child<QCheckBox>("BinaryAlphaBox");
        auto* list = Child<QComboBox>("HiddenFillBox");
        QList<QWidget*> focusable;
        // Every widget that Tab can reach, that is shown and enabled, and that takes the focus
        // itself rather than through a proxy.
        for (QWidget* widget : form_->findChildren<QWidget*>())
            if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(form_.get()) &&
                widget->isEnabled() && widget->focusProxy() == nullptr)
                focusable << widget;
        QVERIFY(focusable.size() >= 5);  // slider, spin box, list, check box, view
        for (QWidget* widget : focusable) {
            widget->setFocus();
            QCOMPARE(QApplication::focusWidget(), widget);
            // Sent to the window, so the focus widget sees the key first.
            QTest::keyPress(form_->windowHandle(), Qt::Key_Space);
            QCOMPARE(RowOf(Shown(*form_)), RampRow());
            QTest::keyRelease(form_->windowHandle(), Qt::Key_Space);
            const char* name = qPrintable(widget->metaObject()->className());
            // The view returns to the working copy after the release, with no control having acted
            // on the Space.
            QTRY_VERIFY2(RowOf(Shown(*form_)) == Blackened(5, true), name);
            // The spin box's value and its text both stay at 255.
            QVERIFY2(spin->value() == 255 && spin->text() == QStringLiteral("255"), name);
            QVERIFY2(!binary->isChecked(), name);
            // The list keeps its choice, and its popup did not open.
            QVERIFY2(list->currentText() == QStringLiteral("Blacken") && !list->view()->isVisible(),
                     name);
        }
        QCOMPARE(RowOf(form_->WorkingImage()), Blackened(5, true));

        // A held key repeats as release and press, not always marked as a
        // repeat when the window is busy: comparing holds through them. A
        // loaded test machine may take longer between two of its events than
        // a key repeats, so the gap that tells a repeat from a release is
        // widened here.
        auto* releaseGap = form_->findChild<QTimer*>(QStringLiteral("CompareKeyReleased"));
        QVERIFY(releaseGap != nullptr);
        releaseGap->setInterval(1000);
        // Three release and press pairs come within the widened gap, as a held key's repeats do.
        QTest::keyPress(form_->windowHandle(), Qt::Key_Space);
        for (int i = 0; i < 3; ++i) {
            QTest::keyRelease(form_->windowHandle(), Qt::Key_Space);
            QCOMPARE(RowOf(Shown(*form_)), RampRow());  // no flicker to the working image
            QTest::keyPress(form_->windowHandle(), Qt::Key_Space);
            // A short wait between the pairs that stays inside the gap, so the view must stay on
            // the image as opened.
            QTest::qWait(60);
            QCOMPARE(RowOf(Shown(*form_)), RampRow());
        }
        QTest::keyRelease(form_->windowHandle(), Qt::Key_Space);
        // Only the last release, once the gap has passed, returns the view to the working copy.
        QTRY_COMPARE(RowOf(Shown(*form_)), Blackened(5, true));
    }

    // Zoom In, Zoom Out and Actual Size from Fit keep the pixel in the middle
    // of the view, within a pixel of the new zoom's rounding.
    void keyboardZoomKeepsTheCentrePixel()
    {
        // 3000 × 2000, so both Fit and 1:1 show only part of it.
        QVERIFY(OpenAndWait(Big(3000, 2000)));
        Child<QAction>("FitToWindow1")->trigger();
        // Within 2 pixels across both axes together.
        auto near = [](QPoint a, QPoint b) { return (a - b).manhattanLength() <= 2; };
        QVERIFY2(near(CentrePixel(), QPoint(1500, 1000)), qPrintable(Text(CentrePixel())));
        Child<QAction>("ActualSize1")->trigger();
        QVERIFY2(near(CentrePixel(), QPoint(1500, 1000)), qPrintable(Text(CentrePixel())));
        auto* box = Child<QScrollArea>("ScrollBox1");
        // Scrolled off the centre, so the zoom steps keep another point in the middle.
        box->horizontalScrollBar()->setValue(1800);
        box->verticalScrollBar()->setValue(600);
        // Two steps in and three out, each checked against the pixel in the middle before it.
        for (const char* command : {"ZoomIn1", "ZoomIn1", "ZoomOut1", "ZoomOut1", "ZoomOut1"}) {
            const QPoint before = CentrePixel();
            Child<QAction>(command)->trigger();
            Settle();
            QVERIFY2(near(CentrePixel(), before),
                     qPrintable(QStringLiteral("%1: %2 -> %3")
                                    .arg(command, Text(before), Text(CentrePixel()))));
        }
    }

    // --- unsaved changes ---

    void closingWithUnsavedChangesAsks_data()
    {
        QTest::addColumn<int>("answer");
        // Empty with Save means the dialog is cancelled, and a name in a missing folder makes the
        // save fail.
        QTest::addColumn<QString>("savedAs");  // for Save: the name, or a failing or no one
        QTest::addColumn<bool>("closes");
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << QString() << false;
        QTest::newRow("discard") << int(QMessageBox::Discard) << QString() << true;
        QTest::newRow("save") << int(QMessageBox::Save) << "closing.png" << true;
        QTest::newRow("save, dialog cancelled") << int(QMessageBox::Save) << QString() << false;
        QTest::newRow("save fails") << int(QMessageBox::Save) << "missing/closing.png" << false;
    }

    void closingWithUnsavedChangesAsks()
    {
        QFETCH(int, answer);
        QFETCH(QString, savedAs);
        QFETCH(bool, closes);
        QVERIFY(OpenAndWait(ramp_));
        // An image without changes closes without a question.
        form_->close();  // nothing to save: no question
        QVERIFY(!form_->isVisible());
        form_->show();
        // A mouse change marks the image as changed.
        MouseUpAt(128);
        QCOMPARE(Title(), QStringLiteral("DRAXL - ramp.png*"));
        QString asked;
        AnswerNextMessageBox(QMessageBox::StandardButton(answer), &asked);
        const QString saved = dir_.filePath(savedAs);
        if (answer == QMessageBox::Save)
            AnswerNextFileDialog([&](QFileDialog& dialog) {
                if (savedAs.isEmpty())
                    dialog.reject();
                else
                    Choose(dialog, saved);
            });
        ErrorBoxCatcher errors;
        // Ctrl+Q at the window runs Exit, which asks the question.
        Type(Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(!asked.isEmpty());
        QVERIFY(Idle());
        Settle();
        QCOMPARE(asked, QStringLiteral("Save changes to ramp.png?"));
        QTRY_COMPARE(form_->isVisible(), !closes);
        // Only the failing save raises a box.
        QCOMPARE(errors.messages.size(), savedAs.contains(u'/') ? 1 : 0);
        if (answer == QMessageBox::Save && closes) {
            TPNGObject image;
            ReadFile(image, saved);
            // A save made while closing holds the changed pixels.
            QCOMPARE(RowOf(image), Blackened(3, true));
        }
        // The rows that close end here; the others check that the image and its * are still there.
        if (closes) return;
        QCOMPARE(Title(), QStringLiteral("DRAXL - ramp.png*"));
        AnswerNextMessageBox(QMessageBox::Discard);
        // The close asked again, answered with Discard, goes through.
        form_->close();  // the window manager's close asks too
        QVERIFY(!form_->isVisible());
    }

    // Another file replaces the image only after the question; Cancel keeps it.
    void openingAnotherFileAsksFirst()
    {
        QVERIFY(OpenAndWait(ramp_));
        MouseUpAt(128);
        AnswerNextMessageBox(QMessageBox::Cancel);
        // Recent1 is ramp.png itself, at the top of the list; the question comes first, and Cancel
        // keeps the changed image.
        Child<QAction>("Recent1")->trigger();
        QTRY_COMPARE(Title(), QStringLiteral("DRAXL - ramp.png*"));
        Settle();
        QCOMPARE(RowOf(form_->WorkingImage()), Blackened(3, true));

        const QString saved = dir_.filePath(QStringLiteral("before-next.png"));
        AnswerNextMessageBox(QMessageBox::Save);
        AnswerNextFileDialog([&](QFileDialog& dialog) { Choose(dialog, saved); });
        const QString next = WriteRgbaRow(dir_, QStringLiteral("next.png"), {{9, 9, 9, 9}});
        // QueueOpen also asks first; here the answer is Save, and the next file opens only after
        // the save.
        form_->QueueOpen(next);
        QTRY_COMPARE(Title(), QStringLiteral("DRAXL - next.png"));
        QVERIFY(Idle());
        TPNGObject image;
        ReadFile(image, saved);
        // The file saved before the next open holds the changed pixels.
        QCOMPARE(RowOf(image), Blackened(3, true));
    }

    // --- the first zoom ---

    // Without a chosen zoom mode a large image is fitted and the status
    // line says so; once the user chose 1:1, large images open at 1:1.
    void largeImageOpensFittedUntilAZoomModeIsChosen()
    {
        const QString big = Big(2000, 1500);
        QVERIFY(OpenAndWait(big));
        auto* view = Child<TImageView>("Image1");
        QVERIFY(view->Zoom() < 1.0);
        QCOMPARE(Child<QScrollArea>("ScrollBox1")->horizontalScrollBar()->maximum(), 0);
        // The status line mentions Ctrl+1, the key for 1:1.
        QVERIFY2(form_->statusBar()->currentMessage().contains(QStringLiteral("Ctrl+1")),
                 qPrintable(form_->statusBar()->currentMessage()));
        QVERIFY(OpenAndWait(ramp_));
        // A small image still opens at 1:1 when no zoom mode has been chosen.
        QCOMPARE(view->Zoom(), 1.0);

        // Choosing Actual Size is stored in the settings, so the next window opens large images at
        // 1:1.
        Child<QAction>("ActualSize1")->trigger();
        form_ = std::make_unique<TForm1>();  // the choice is kept
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        QVERIFY(OpenAndWait(big));
        QCOMPARE(Child<TImageView>("Image1")->Zoom(), 1.0);
    }

    // --- the list below the threshold by keyboard ---

    // Arrows step over Fill… with the last colour; Enter on it opens the
    // colour dialog.
    void arrowsStepOverFillAndEnterChoosesItsColour()
    {
        QVERIFY(Activate());
        QVERIFY(OpenAndWait(hidden_));
        MouseUpAt(150);
        auto* list = Child<QComboBox>("HiddenFillBox");
        // The list has the focus, so the arrows step through its entries.
        list->setFocus();
        bool asked = false;
        AnswerNextColourDialog([&](QColorDialog& dialog) {
            asked = true;
            dialog.setCurrentColor(QColor(10, 20, 30));
            dialog.accept();
        });
        // Stepping onto Fill… opens no dialog. It fills with the colour last chosen, black after
        // the cleared settings.
        Type(Qt::Key_Down);
        QCOMPARE(list->currentText(), QStringLiteral("Fill…"));
        QVERIFY(!asked);
        QVERIFY2(EffectText().contains(QStringLiteral("filled with #000000")),
                 qPrintable(EffectText()));
        // Return on Fill… opens the colour dialog.
        Type(Qt::Key_Return);
        QTRY_VERIFY(asked);
        Settle();
        QVERIFY2(EffectText().contains(QStringLiteral("filled with #0a141e")),
                 qPrintable(EffectText()));
        Type(Qt::Key_Down);
        QCOMPARE(list->currentText(), QStringLiteral("Bleed"));
        // Stepping back onto Fill… uses the colour chosen in the dialog, with no dialog this time.
        Type(Qt::Key_Up);
        QVERIFY2(EffectText().contains(QStringLiteral("filled with #0a141e")),
                 qPrintable(EffectText()));
        QVERIFY(form_->isVisible());
    }

    void exitFreesBothImagesAndEveryGdiObject()
    {
        // No window exists while the starting count is taken.
        form_.reset();
        const int before = GdiLiveObjectCount();
        form_ = std::make_unique<TForm1>();
        form_->show();
        QVERIFY(OpenAndWait(ramp_));
        MouseUpAt(100);
        form_->repaint();
        // An open, a mouse change and a paint have created objects.
        QVERIFY(GdiLiveObjectCount() > before);
        AnswerNextMessageBox(QMessageBox::Discard);
        Child<QAction>("Exit1")->trigger();
        QTRY_VERIFY(!form_->isVisible());
        form_.reset();
        // After Exit and the window's destruction, the count is back where it started.
        QCOMPARE(GdiLiveObjectCount(), before);
    }
};

// The test class uses Q_OBJECT inside this .cpp file, so the file's own moc output is included
// just below.
DRAXL_WINDOW_TEST_MAIN(FormTest)
#include "FormTest.moc"
