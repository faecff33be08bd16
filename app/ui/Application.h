// The application object. Every event passes through its notify, so that is
// where an error escaping a reaction is caught and shown, leaving the window
// open and usable.
#pragma once

#include <QApplication>
#include <QLocale>
#include <QString>
#include <functional>

namespace draxl {

class TApplication : public QApplication {
public:
    using ErrorBox = std::function<void(const QString& message, QWidget* parent)>;

    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Shows message in the error box titled "DRAXL", over parent (or over the
    // active window where there is none).
    static void ShowError(const QString& message, QWidget* parent = nullptr);
    // A file's name, and an error's message that may hold one, as the error
    // box shows them: control characters escaped (\n, \033), so that a name
    // can neither break the text nor hide part of itself; the message's own
    // line breaks stay.
    static QString ShownName(const QString& fileName);
    static QString ShownMessage(const QString& message);
    // Shows the window's texts, and Qt's own dialogs, in the first of
    // locale's languages that has a translation; where none has, the texts
    // are the program's own. Replaces the language chosen before. The
    // application object takes the desktop's locale.
    static void SetLanguage(const QLocale& locale);

    // Replaces the modal error box, for tests that must not block on it; an
    // empty box restores the real one.
    static void SetErrorBox(ErrorBox box);
};

}  // namespace draxl
