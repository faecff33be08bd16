// The application object. Reactions catch their own errors and show them
// through ShowError; every event passes through notify, the last net for an
// error none caught, so the window stays open and usable.
#pragma once

#include <QApplication>
#include <QLocale>
#include <QString>
#include <functional>

namespace draxl {

class TApplication : public QApplication {
public:
    using ErrorBox =
        std::function<void(const QString& message, const QString& detail, QWidget* parent)>;

    // errorBox shows the errors in place of the modal box titled "DRAXL"
    // (tests that must not block on it).
    TApplication(int& argc, char** argv, ErrorBox errorBox = {});

    bool notify(QObject* receiver, QEvent* event) override;

    // Shows message in the application's error box, over parent (or over the
    // active window where there is none); detail, if any, behind the box's
    // "Show Details" button.
    static void ShowError(const QString& message, QWidget* parent = nullptr,
                          const QString& detail = {});
    // A file's name, and an error's message that may hold one, as the error
    // box shows them: control characters escaped (\n, \033), so that a name
    // can neither break the text nor hide part of itself; the message's own
    // line breaks stay.
    static QString ShownName(const QString& fileName);
    static QString ShownMessage(const QString& message);
    // Shows the window's texts, and Qt's own dialogs, in the first of
    // locale's languages that has a translation; where none has, the texts
    // are the program's own. Numbers follow locale. Replaces the language
    // chosen before. The application object takes the desktop's locale.
    static void SetLanguage(const QLocale& locale);

private:
    ErrorBox errorBox_;
};

}  // namespace draxl
