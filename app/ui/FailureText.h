// A failed command as the window's error box says it: what was asked, what
// happened in the window's own words (translated), and the library's text,
// which is its interface, kept as the detail.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <exception>

#include "app/tool/FailureWords.h"

class QWidget;

namespace draxl {

class TFailureText {
    Q_DECLARE_TR_FUNCTIONS(TFailureText)
public:
    enum class Command { Open, Save, Paste, Copy, Threshold };

    // fileName is the file opened or saved; source what reading it met.
    TFailureText(Command command, const QString& fileName, std::exception_ptr error,
                 const SourceFacts& source = {});

    QString Heading() const { return heading_; }  // "Could not open NAME."
    QString Words() const { return words_; }      // what happened
    QString Detail() const { return detail_; }    // the library's text
    // Heading and words, as the box's text.
    QString Message() const;
    void Show(QWidget* parent) const;

private:
    QString heading_;
    QString words_;
    QString detail_;
};

}  // namespace draxl
