// What the person who asked for a file's job is told when it fails. The
// library's messages are fixed texts (they are its interface) and stay as
// the detail; where such a text would mislead, the tool says in its own
// words what happened, in terms the person can act on. Shared by the command
// line and the window.
#pragma once

#include <exception>
#include <string>

namespace draxl {

class TStream;

// What reading the input met, as far as the words of a failure depend on it.
struct SourceFacts {
    bool endReached = false;  // a read found the end of the input
    int readError = 0;        // the OS error a read of it met, else 0
};

// The facts of a stream that keeps them (a file, standard input); none for
// others.
SourceFacts FactsOf(const TStream& stream);

// What happened, as far as the tool has words of its own for it; a window
// words each case in the person's language.
enum class FailureCase {
    LibraryText,        // the detail is all there is to say
    NotPng,             // no PNG signature
    EndsTooEarly,       // a file cut off
    ChecksumMismatch,   // a chunk's check sum is wrong: the file is damaged
    IsFolder,           // a folder given as a file
    CannotRead,         // osError
    FolderNotWritable,  // folder
    StickyFolder,       // folder
    OutOfMemory,
};

struct FailureWords {
    FailureCase what = FailureCase::LibraryText;
    std::string folder;  // of the file to write, where what names one
    int osError = 0;
    std::string words;   // what happened; empty where the detail says it well
    std::string detail;  // the error's own message, its line breaks as spaces

    // "words (detail)", or the detail alone.
    std::string Line() const;
};

// Reading errors take their words from source: an input that ends too early
// (a file cut off, which the library reports as bad checksums), a folder
// given as a file, an input that cannot be read. A file that cannot be
// created or replaced because of its folder (read-only for the caller, or
// sticky and the file another user's) names the folder; that is checked on
// the file system as the error is described.
FailureWords DescribeFailure(const std::exception& error, const SourceFacts& source = {});

}  // namespace draxl
