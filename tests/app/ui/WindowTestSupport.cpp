/*
 * Builds the PNG files the window tests open, reads pixels back as RGBA, and stands in for the
 * error box and the modal dialogs the window would otherwise wait on. Files go through WriteFile
 * into a QTemporaryDir, with MakePng or PngBuilder supplying the bytes. An ErrorBoxCatcher puts
 * itself in a single file-level pointer when built and clears it when destroyed, and
 * CatchingErrorBox hands each error to whichever catcher that pointer holds. The AnswerNext
 * functions only start a polling timer, so a test calls them before the code that opens the
 * dialog.
 */
#include "WindowTestSupport.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTimer>

namespace draxl::test {

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // An empty string means failure: either the file did not open or fewer bytes were written than
    // given. Callers can test for an empty path.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
    return path;
}

QByteArray AsByteArray(const Bytes& bytes)
{
    // Copies the bytes into a new QByteArray, with the size converted to the qsizetype its
    // constructor takes.
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

QString WriteRgbaRow(const QTemporaryDir& dir, const QString& name, const std::vector<Rgba>& pixels)
{
    // The leading 0 is the PNG filter byte for "no filter", followed by four bytes per pixel in
    // red, green, blue, alpha order. For example, two pixels give 1 + 8 = 9 bytes.
    Bytes scanline{0};
    for (const Rgba& p : pixels) scanline.insert(scanline.end(), {p.red, p.green, p.blue, p.alpha});
    // Width is the pixel count and height is 1, at bit depth 8 with colour type 6, which is RGBA
    // in PNG.
    return WriteFile(dir, name,
                     AsByteArray(MakePng(static_cast<uint32_t>(pixels.size()), 1, 8, 6, scanline)));
}

QString WriteIndexedPair(const QTemporaryDir& dir, const QString& name)
{
    // Colour type 3 at depth 8 makes each pixel a one-byte palette index. The IDAT scanline {0, 0,
    // 1} is filter byte 0 followed by indices 0 and 1. The tRNS body has a single byte, so only
    // entry 0 gets an alpha from the file.
    return WriteFile(dir, name,
                     AsByteArray(PngBuilder()
                                     .Signature()
                                     .Ihdr(2, 1, 8, 3)
                                     .Chunk("PLTE", {1, 2, 3, 4, 5, 6})
                                     .Chunk("tRNS", {9})
                                     .Idat({0, 0, 1})
                                     .Iend()
                                     .Data()));
}

std::vector<Rgba> RowOf(const TPNGObject& image, int32_t y)
{
    std::vector<Rgba> row;
    // The null check runs per pixel, so rows of files with and without an alpha plane come out in
    // the same four-channel form and compare alike.
    const uint8_t* alpha = image.AlphaRow(y);
    for (int32_t x = 0; x < image.Width(); ++x) {
        // ReadPixel gives a COLORREF, which the GetRValue, GetGValue and GetBValue macros split
        // into channels.
        const COLORREF colour = image.ReadPixel(x, y);
        row.push_back({GetRValue(colour), GetGValue(colour), GetBValue(colour),
                       alpha != nullptr ? alpha[x] : uint8_t{255}});
    }
    return row;
}

void ReadFile(TPNGObject& image, const QString& fileName)
{
    // encodeName converts the name to the local 8-bit file-system encoding, and ReadFromFile takes
    // it as a std::string.
    image.ReadFromFile(QFile::encodeName(fileName).toStdString());
}

namespace {

// Catchers do not nest: constructing one replaces any other, and destroying any of them sets this
// back to null rather than to the one before.
ErrorBoxCatcher* activeCatcher = nullptr;

}  // namespace

ErrorBoxCatcher::ErrorBoxCatcher()
{
    activeCatcher = this;
}

ErrorBoxCatcher::~ErrorBoxCatcher()
{
    activeCatcher = nullptr;
}

void CatchingErrorBox(const QString& message, const QString& detail, QWidget* parent)
{
    if (activeCatcher == nullptr) qFatal("unexpected error box: %s", qPrintable(message));
    // The three lists grow together, so entry i of messages, details and parents all belong to the
    // same error.
    activeCatcher->messages << message;
    activeCatcher->details << detail;
    activeCatcher->parents << parent;
}

namespace {

template <class Dialog>
void AnswerNext(std::function<void(Dialog&)> answer)
{
    // Parented to the application, so the timer outlives the calling function and is still deleted
    // at shutdown if no matching dialog ever appears.
    auto* poll = new QTimer(qApp);
    // Each tick looks at the active modal widget. When none is open, or it is of another type, the
    // tick does nothing and polling continues.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer = std::move(answer)] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        // Stopping the timer before answer runs makes this handler answer exactly one dialog, even
        // if answer spins an event loop of its own.
        poll->deleteLater();
        poll->stop();
        answer(*dialog);
    });
    // A modal dialog runs its own event loop, which keeps firing this 10 ms timer while the test
    // code that opened the dialog is blocked.
    poll->start(10);
}

}  // namespace

void AnswerNextFileDialog(std::function<void(QFileDialog&)> answer)
{
    AnswerNext(std::move(answer));
}

void AnswerNextColourDialog(std::function<void(QColorDialog&)> answer)
{
    AnswerNext(std::move(answer));
}

void AnswerNextMessageBox(std::function<void(QMessageBox&)> answer)
{
    AnswerNext(std::move(answer));
}

void AnswerNextMessageBox(QMessageBox::StandardButton button, QString* text)
{
    AnswerNextMessageBox([button, text](QMessageBox& box) {
        // The text is copied before the click, because clicking closes the box. button must be one
        // of the box's standard buttons for button() to find it.
        if (text != nullptr) *text = box.text();
        box.button(button)->click();
    });
}

// A file selected in the dialog's list wins over the typed name, and typing
// deselects it only while the name field has the focus, which a dialog just
// shown may not have yet: the dialog would take the name it was opened with.
void Choose(QFileDialog& dialog, const QString& fileName)
{
    dialog.findChild<QAbstractItemView*>(QStringLiteral("listView"))->clearSelection();
    dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(fileName);
    static_cast<QDialog&>(dialog).accept();
}

bool operator==(const Rgba& a, const Rgba& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

char* toString(const Rgba& pixel)
{
    // QCOMPARE finds this overload in draxl::test and uses it to print mismatched Rgba values as
    // rgba(r, g, b, a).
    return QTest::toString(QStringLiteral("rgba(%1, %2, %3, %4)")
                               .arg(pixel.red)
                               .arg(pixel.green)
                               .arg(pixel.blue)
                               .arg(pixel.alpha));
}

}  // namespace draxl::test
