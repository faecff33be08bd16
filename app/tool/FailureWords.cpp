#include "app/tool/FailureWords.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>

#include "png/png.h"

namespace draxl {

namespace {

namespace fs = std::filesystem;

// Besides a missing chunk header, the library reports a cut-off file by what
// it found wrong: the checksum of the chunk cut, or the rest of the image data.
bool MayComeFromAnEarlyEnd(const std::exception& error)
{
    return dynamic_cast<const EPngInvalidCRC*>(&error) != nullptr ||
           dynamic_cast<const EPNGZLIBError*>(&error) != nullptr ||
           dynamic_cast<const EPNGMissingMultipleIDAT*>(&error) != nullptr;
}

FailureWords Case(FailureCase what, int osError = 0)
{
    FailureWords failure;
    failure.what = what;
    failure.osError = osError;
    return failure;
}

FailureWords ReadError(int osError)
{
    if (osError == EISDIR) return Case(FailureCase::IsFolder, osError);
    return Case(FailureCase::CannotRead, osError);
}

FailureWords ReadingFailure(const std::exception& error, const SourceFacts& source)
{
    if (source.readError != 0) return ReadError(source.readError);
    if (dynamic_cast<const EPngUnexpectedEnd*>(&error) != nullptr ||
        (source.endReached && MayComeFromAnEarlyEnd(error)))
        return Case(FailureCase::EndsTooEarly);
    if (dynamic_cast<const EPNGInvalidFileHeader*>(&error) != nullptr)
        return Case(FailureCase::NotPng);
    if (dynamic_cast<const EPngInvalidCRC*>(&error) != nullptr)
        return Case(FailureCase::ChecksumMismatch);
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr ||
        dynamic_cast<const EOutOfMemory*>(&error) != nullptr ||
        dynamic_cast<const EPNGOutMemory*>(&error) != nullptr)
        return Case(FailureCase::OutOfMemory);
    return {};
}

// The folder a file is created or replaced in, as the person named it where
// the name is no link; a link's file is written in the link target's folder.
fs::path FolderOf(const std::string& fileName)
{
    std::error_code error;
    fs::path file(fileName);
    if (fs::is_symlink(file, error)) file = fs::weakly_canonical(file, error);
    const fs::path folder = file.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// Why the folder keeps fileName from being created or replaced, if it does:
// it is not writable for us, or it is sticky and the file another user's.
FailureWords FolderRefusal(const std::string& fileName)
{
    const fs::path folder = FolderOf(fileName);
    struct stat file {};
    struct stat folderInfo {};
    const bool exists = ::stat(fileName.c_str(), &file) == 0;
    FailureWords refusal;
    refusal.folder = folder.string();
    if (::access(folder.c_str(), W_OK | X_OK) != 0 && errno != ENOENT) {
        refusal.what = FailureCase::FolderNotWritable;
        return refusal;
    }
    const uid_t self = ::geteuid();
    if (exists && ::stat(folder.c_str(), &folderInfo) == 0 && (folderInfo.st_mode & S_ISVTX) &&
        self != 0 && file.st_uid != self && folderInfo.st_uid != self)
        refusal.what = FailureCase::StickyFolder;
    return refusal;
}

FailureWords FileFailure(const EFileError& error)
{
    const int osError = error.OsError();
    if (osError == EISDIR && dynamic_cast<const EFOpenError*>(&error) != nullptr)
        return ReadError(osError);
    if (dynamic_cast<const EFCreateError*>(&error) != nullptr &&
        (osError == EACCES || osError == EPERM))
        return FolderRefusal(error.FileName());
    return Case(FailureCase::LibraryText, osError);
}

// The command line's words; none where the library's text says it well.
std::string EnglishWords(const FailureWords& failure)
{
    switch (failure.what) {
        case FailureCase::NotPng:
            return "not a PNG file";
        case FailureCase::EndsTooEarly:
            return "the file ends too early; it may be incomplete";
        case FailureCase::ChecksumMismatch:
            return "damaged: a check sum does not match";
        case FailureCase::IsFolder:
            return "is a folder, not a PNG file";
        case FailureCase::CannotRead:
            return std::string("cannot be read: ") + std::strerror(failure.osError);
        case FailureCase::FolderNotWritable:
            return "cannot write to " + failure.folder + ": permission denied";
        case FailureCase::StickyFolder:
            return "cannot be replaced: in the folder " + failure.folder +
                   " (sticky, as /tmp is) only a file's owner may replace it";
        case FailureCase::LibraryText:
        case FailureCase::OutOfMemory:
            break;
    }
    return {};
}

// Some of the library's texts break a line ("data.\r\n Description: "); a
// message is one line, the break a space.
std::string OnOneLine(const std::string& text)
{
    std::string line;
    line.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "\r\n") != 0) {
            line += text[i];
            continue;
        }
        ++i;  // past the break's second byte
        if (i + 1 == text.size() || text[i + 1] != ' ') line += ' ';
    }
    return line;
}

}  // namespace

SourceFacts FactsOf(const TStream& stream)
{
    const auto* file = dynamic_cast<const TFileStream*>(&stream);
    if (file == nullptr) return {};
    return {file->EndReached(), file->ReadError()};
}

std::string FailureWords::Line() const
{
    return words.empty() ? detail : words + " (" + detail + ")";
}

FailureWords DescribeFailure(const std::exception& error, const SourceFacts& source)
{
    const auto* file = dynamic_cast<const EFileError*>(&error);
    FailureWords failure = file != nullptr ? FileFailure(*file) : ReadingFailure(error, source);
    failure.words = EnglishWords(failure);
    failure.detail = OnOneLine(error.what());
    return failure;
}

}  // namespace draxl
