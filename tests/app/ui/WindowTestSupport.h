// What the window tests share: PNG files made in code, the error box caught
// instead of shown, waiting for the window's jobs, and answering its dialogs.
#pragma once

#include <QColorDialog>
#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/ui/Application.h"
#include "app/ui/MainForm.h"
#include "png/png.h"
#include "support/PngBuilder.h"

namespace draxl::test {

// A window suite's window, and the ways its tests reach and drive it.
class WindowSuite : public QObject {
protected:
    std::unique_ptr<TForm1> form_;

    // Waits until no job runs.
    [[nodiscard]] bool Idle() const
    {
        return QTest::qWaitFor([this] { return !form_->Busy(); }, 10000);
    }
    [[nodiscard]] bool OpenAndWait(const QString& fileName)
    {
        form_->Open(fileName);
        return Idle();
    }
    // The window's component of that name.
    template <class T>
    T* Child(const char* name) const
    {
        T* child = form_->findChild<T*>(QString::fromLatin1(name));
        if (child == nullptr) qFatal("no component %s", name);
        return child;
    }
    // The title as the window manager shows it, with the modified mark.
    QString Title() const
    {
        return form_->windowTitle().replace(QStringLiteral("[*]"),
                                            form_->isWindowModified() ? QStringLiteral("*") : "");
    }
    // Runs the reactions queued so far.
    static void Settle() { QCoreApplication::processEvents(); }
};

struct Rgba {
    uint8_t red, green, blue, alpha;
};

// An 8-bit RGBA file of one row holding pixels, in dir.
QString WriteRgbaRow(const QTemporaryDir& dir, const QString& name,
                     const std::vector<Rgba>& pixels);
// Two indexed pixels in dir: entry 0 (1, 2, 3) with alpha 9 from tRNS, entry 1
// (4, 5, 6) opaque.
QString WriteIndexedPair(const QTemporaryDir& dir, const QString& name);
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes);
QByteArray AsByteArray(const Bytes& bytes);

// The pixels of row y of an image as RGBA (alpha 255 without an alpha plane).
std::vector<Rgba> RowOf(const TPNGObject& image, int32_t y = 0);
void ReadFile(TPNGObject& image, const QString& fileName);

// Collects the messages the error box would show, and the windows it would
// show them over, for its lifetime.
class ErrorBoxCatcher {
public:
    ErrorBoxCatcher();
    ~ErrorBoxCatcher();
    QStringList messages;
    QStringList details;  // the library's texts behind "Show Details"
    QList<QWidget*> parents;
};

// The test program's error box: it hands each error to the ErrorBoxCatcher
// alive, and ends the program on an error no test expected, which a modal
// box would hang on.
void CatchingErrorBox(const QString& message, const QString& detail, QWidget* parent);

// Answers the next file dialog that opens: answer gets it and accepts or
// rejects it.
void AnswerNextFileDialog(std::function<void(QFileDialog&)> answer);
// The same for the next colour dialog.
void AnswerNextColourDialog(std::function<void(QColorDialog&)> answer);
// The same for the next message box.
void AnswerNextMessageBox(std::function<void(QMessageBox&)> answer);
// Answers the next message box with button, keeping its text in *text.
void AnswerNextMessageBox(QMessageBox::StandardButton button, QString* text = nullptr);
// Types fileName into the dialog and confirms it.
void Choose(QFileDialog& dialog, const QString& fileName);

// A locale no translation matches.
inline const QLocale kNoLanguage = QLocale::c();

bool operator==(const Rgba& a, const Rgba& b);
char* toString(const Rgba& pixel);

}  // namespace draxl::test

// A test program whose application object is the tool's own, so errors
// reach the same handler as in the window. Its texts are the program's own,
// whatever the machine's locale.
#define DRAXL_WINDOW_TEST_MAIN(TestClass)                                           \
    int main(int argc, char** argv)                                                 \
    {                                                                               \
        draxl::TApplication application(argc, argv, draxl::test::CatchingErrorBox); \
        draxl::TApplication::SetLanguage(draxl::test::kNoLanguage);                 \
        TestClass test;                                                             \
        return QTest::qExec(&test, argc, argv);                                     \
    }
