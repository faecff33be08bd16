/*
 * Builds the text of an error box from the command, the file name and the caught exception. The
 * heading depends on the command alone. The words come from the case DescribeFailure finds;
 * failing that, from the operating system's error; failing that, from a sentence for the command.
 * The library's detail, escaped, goes behind the box's details button.
 */
#include "app/ui/FailureText.h"

#include <cerrno>

#include "app/ui/Application.h"

namespace draxl {

namespace {

QString HeadingOf(TFailureText::Command command, const QString& fileName)
{
    // The name is escaped before it goes into the heading, so control characters in it cannot
    // break the text.
    const QString name = TApplication::ShownName(fileName);
    switch (command) {
        case TFailureText::Command::Open:
            return TFailureText::tr("Could not open %1.").arg(name);
        case TFailureText::Command::Save:
            return TFailureText::tr("Could not save %1.").arg(name);
        case TFailureText::Command::Paste:
            return TFailureText::tr("Could not paste the clipboard's image.");
        case TFailureText::Command::Copy:
            return TFailureText::tr("Could not copy the image.");
        case TFailureText::Command::Threshold:
            // Threshold shares the last return, which also catches any value outside the listed
            // commands.
            break;
    }
    return TFailureText::tr("Could not apply the threshold.");
}

// Where the library's text is all there is, the operating system's error
// often says what to do.
QString OsErrorWords(int osError, TFailureText::Command command)
{
    // Only Save counts as writing. ENOENT on Save says the folder is missing; on Open or Paste it
    // says the file is missing.
    const bool writing = command == TFailureText::Command::Save;
    switch (osError) {
        case ENOENT:
            return writing ? TFailureText::tr("The folder does not exist.")
                           : TFailureText::tr("The file does not exist.");
        case EACCES:
        case EPERM:
            return writing ? TFailureText::tr("You have no permission to write this file.")
                           : TFailureText::tr("You have no permission to read this file.");
        case ENOSPC:
            return TFailureText::tr("The disk is full.");
        case EROFS:
            return TFailureText::tr("The disk can only be read.");
        default:
            break;
    }
    // When no error number matched, each command gets its own sentence. Copy and Threshold fall
    // through to the general one.
    switch (command) {
        case TFailureText::Command::Open:
            return TFailureText::tr("The file could not be read as a PNG image.");
        case TFailureText::Command::Save:
            return TFailureText::tr("The file could not be written.");
        case TFailureText::Command::Paste:
            return TFailureText::tr("The clipboard's data could not be read as an image.");
        case TFailureText::Command::Copy:
        case TFailureText::Command::Threshold:
            break;
    }
    return TFailureText::tr("Something went wrong that DRAXL did not expect.");
}

QString WordsOf(const FailureWords& failure, TFailureText::Command command)
{
    // The folder is escaped like a file name, as it may hold the same characters.
    const QString folder = TApplication::ShownName(QString::fromStdString(failure.folder));
    switch (failure.what) {
        case FailureCase::NotPng:
            return TFailureText::tr("This is not a PNG image.");
        case FailureCase::EndsTooEarly:
            return TFailureText::tr("The file ends too early; it may be incomplete.");
        case FailureCase::ChecksumMismatch:
            return TFailureText::tr("The file is damaged: a check sum does not match.");
        case FailureCase::IsFolder:
            return TFailureText::tr("This is a folder, not a PNG file.");
        case FailureCase::FolderNotWritable:
            return TFailureText::tr("Cannot write to %1: permission denied.").arg(folder);
        case FailureCase::StickyFolder:
            return TFailureText::tr("Cannot replace the file: in %1 only its owner may replace it.")
                .arg(folder);
        case FailureCase::OutOfMemory:
            return TFailureText::tr("There is not enough memory for this image.");
        case FailureCase::CannotRead:
        // These two cases have no words of their own and are described by the error number
        // instead.
        case FailureCase::LibraryText:
            break;
    }
    return OsErrorWords(failure.osError, command);
}

}  // namespace

TFailureText::TFailureText(Command command, const QString& fileName, std::exception_ptr error,
                           const SourceFacts& source)
    : heading_(HeadingOf(command, fileName))
{
    try {
        // Rethrowing is how the stored exception is turned back into something that can be
        // inspected.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        const FailureWords failure = DescribeFailure(e, source);
        words_ = WordsOf(failure, command);
        detail_ = TApplication::ShownMessage(QString::fromStdString(failure.detail));
    } catch (...) {
        // An exception not derived from std::exception gives no detail. Error 0 matches no case,
        // so the words are the command's own sentence.
        words_ = OsErrorWords(0, command);
    }
}

QString TFailureText::Message() const
{
    // A blank line separates the heading from the words.
    return heading_ + QStringLiteral("\n\n") + words_;
}

void TFailureText::Show(QWidget* parent) const
{
    // The detail, when there is one, sits behind the box's Show Details button rather than in the
    // message.
    TApplication::ShowError(Message(), parent, detail_);
}

}  // namespace draxl
