// What a failed job tells the person: file names made visible, and the
// tool's own words where the library's fixed texts would mislead.
#include "app/tool/FailureWords.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/tool/ImageFiles.h"
#include "app/tool/ToolLimits.h"
#include "app/tool/ToolTestFiles.h"
#include "app/tool/VisibleText.h"
#include "png/png.h"
#include "support/Unprivileged.h"

namespace draxl::test {
namespace {

namespace fs = std::filesystem;

TEST(VisibleText, EscapesWhatATerminalWouldActOnAndNothingElse)
{
    struct Case {
        std::string text;
        std::string shown;
        // Escaped shows every line break as an escape; the Kept case keeps \n and \r\n but still
        // escapes a lone \r.
        LineBreaks breaks = LineBreaks::Escaped;
    };
    // Controls become C escapes or three-digit octal (ESC as \033, DEL as \177); well-formed UTF-8
    // of any length passes unchanged, while C1 controls such as U+009B and every byte outside a
    // well-formed sequence are shown one by one in octal.
    const std::vector<Case> cases = {
        {"sprites/a b-1.png", "sprites/a b-1.png"},
        {"a\nb.png", "a\\nb.png"},
        {"\x1b[31mred\x1b[0m", "\\033[31mred\\033[0m"},
        {"\t\r\a\b\v\f\x7f\x01", "\\t\\r\\a\\b\\v\\f\\177\\001"},
        {"back\\slash", "back\\\\slash"},  // else "a\\nb" would look like "a\nb"
        {"Порог €𝄞.png", "Порог €𝄞.png"},
        {"\xc2\x9b"
         "2J",
         "\\302\\2332J"},                                         // C1 control sequence introducer
        {"\xff\xfe.png", "\\377\\376.png"},                       // no UTF-8
        {"\xc0\xaf \xed\xa0\x80", "\\300\\257 \\355\\240\\200"},  // overlong, surrogate
        {"\xf4\x90\x80\x80", "\\364\\220\\200\\200"},             // beyond U+10FFFF
        {"cut \xe2\x82", "cut \\342\\202"},
        {"one\ntwo\r\nthree\rfour", "one\ntwo\r\nthree\\rfour", LineBreaks::Kept},
    };
    for (const Case& c : cases) EXPECT_EQ(VisibleText(c.text, c.breaks), c.shown) << c.shown;
}

// Reads file as the tool does and describes the failure, or says that none came.
std::string FailureLineReading(const std::string& file)
{
    // The stream is handed to FactsOf on failure, so the description can draw on what is known of
    // the file, not only on the exception.
    TFileStream stream(file, TFileStream::Mode::OpenReadDenyWrite);
    try {
        TPNGObject image;
        OpenSourceImage(image, stream, WindowPlaneLimit());
    } catch (const std::exception& error) {
        return DescribeFailure(error, FactsOf(stream)).Line();
    }
    return "no failure";
}

TEST(FailureWords, ReadingFailuresSayWhatHappened)
{
    TempFolder folder;
    // A 4 x 4 RGBA image whose data is 4 rows of 17 bytes: one byte per row plus 16 for four
    // pixels.
    const Bytes whole = MakePng(4, 4, 8, 6, Bytes(4 * 17, 0x55));
    const std::string crcText = MessageText(PngMessage::InvalidCRC);
    // Cut in the header, the IHDR chunk, the image data and its checksum, IEND.
    for (const size_t length :
         {size_t{12}, size_t{20}, size_t{40}, size_t{44}, whole.size() - 14, whole.size() - 3}) {
        // With the 8-byte signature and a 25-byte IHDR, 12 stops after IHDR's length, 20 inside
        // its body, 40 just after the IDAT type and 44 in its data; IEND is 12 bytes, so the size
        // minus 14 leaves the IDAT checksum 2 bytes short.
        WriteFile(folder / "cut.png", Bytes(whole.begin(), whole.begin() + long(length)));
        const std::string line = FailureLineReading(folder / "cut.png");
        // Every cut gives the same words, with the library's own text in parentheses after them.
        EXPECT_TRUE(line.starts_with("the file ends too early; it may be incomplete (This "))
            << length << ": " << line;
    }
    // The expected line pairs the tool's words for a bad checksum with the library's CRC message.
    const Bytes badChecksum = PngBuilder()
                                  .Signature()
                                  .Ihdr(1, 1, 8, 6)
                                  .Chunk("tEXt", {'a', 0, 'b'}, true)
                                  .Idat({0, 1, 2, 3, 4})
                                  .Iend()
                                  .Data();
    WriteFile(folder / "bad.png", badChecksum);
    EXPECT_EQ(FailureLineReading(folder / "bad.png"),
              "damaged: a check sum does not match (" + crcText + ")");
    // Plain text fails at the signature, so the words say it is not a PNG at all.
    WriteFile(folder / "text.png", Bytes{'t', 'e', 'x', 't', ' ', 'o', 'n', 'l', 'y', '\n'});
    EXPECT_EQ(FailureLineReading(folder / "text.png"),
              "not a PNG file (" + MessageText(PngMessage::InvalidFileHeader) + ")");
}

// A folder given where a file belongs (standard input can be one).
TEST(FailureWords, AFolderReadAsAFileIsSaidToBeOne)
{
    class Descriptor : public TFileStream {
    public:
        // Builds the stream on an already-open descriptor, the way standard input arrives, instead
        // of by file name.
        explicit Descriptor(int fd) : TFileStream(fd) {}
    };
    TempFolder folder;
    // On POSIX systems opening a folder read-only succeeds; the failure only comes once the reader
    // tries to read it.
    Descriptor stream(::open(folder.Path().c_str(), O_RDONLY | O_CLOEXEC));
    try {
        TPNGObject image;
        OpenSourceImage(image, stream, WindowPlaneLimit());
        FAIL() << "read a folder";
    } catch (const std::exception& error) {
        // The library only sees a bad header; the stream's facts are what let the words name a
        // folder while the detail keeps the library's text.
        const FailureWords words = DescribeFailure(error, FactsOf(stream));
        EXPECT_EQ(words.words, "is a folder, not a PNG file");
        EXPECT_EQ(words.detail, MessageText(PngMessage::InvalidFileHeader));
    }
    // Opening by name fails with EISDIR instead, which gives the same words with no stream facts
    // at all.
    const EFOpenError byName(folder.Path(), "Is a directory", EISDIR);
    EXPECT_EQ(DescribeFailure(byName).words, "is a folder, not a PNG file");
}

// The library's words for other failures stay, on one line.
TEST(FailureWords, OtherFailuresKeepTheLibrarysText)
{
    const EPNGZLIBError zlib(MessageText(PngMessage::ZlibError) + "invalid distance");
    const FailureWords words = DescribeFailure(zlib);
    // Empty words mean the tool has nothing to add, and Line() is then the library's message
    // alone.
    EXPECT_EQ(words.words, "");
    EXPECT_EQ(words.Line(),
              "Could not decompress the image because it contains invalid compressed data. "
              "Description: invalid distance");
    const EFCreateError missing("/no/such/folder/a.png", "No such file or directory", ENOENT);
    // A missing folder is a plain create error, so its message passes through word for word.
    EXPECT_EQ(DescribeFailure(missing).Line(), missing.Message());
}

// Replacing, or creating, a file that the folder does not let the user change.
TEST(FailureWords, AFolderThatForbidsTheChangeIsNamed)
{
    struct Case {
        const char* name;
        mode_t folderMode;
        bool rootOwnsTheFile;  // else the file is the user's own
        bool fileExists;
        std::string words;  // "{dir}" stands for the folder
    };
    const bool root = ::geteuid() == 0;
    const std::vector<Case> cases = {
        {"read-only folder", 0555, false, true, "cannot write to {dir}: permission denied"},
        {"new file in a read-only folder", 0555, false, false,
         "cannot write to {dir}: permission denied"},
        {"sticky folder, another user's file", 01777, true, true,
         "cannot be replaced: in the folder {dir} (sticky, as /tmp is) only a file's owner may "
         "replace it"},
        {"sticky folder, the user's own file", 01777, false, true, ""},
    };
    for (const Case& c : cases) {
        if (c.rootOwnsTheFile && !root) continue;  // only root can make another user's file
        TempFolder folder;
        const fs::path file = folder.Path() / "a.png";
        if (c.fileExists) {
            WriteFile(file, TwoPixelRgba());
            ::chmod(file.c_str(), 0666);
            // Run as root, the file would otherwise belong to root; giving it to another account
            // makes it match rootOwnsTheFile being false.
            if (root && !c.rootOwnsTheFile) {
                ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
            }
        }
        ::chmod(folder.Path().c_str(), c.folderMode);
        // The creation error is rethrown carrying only the tool's words; a commit that succeeds
        // yields no words, which the empty expectation of the own-file sticky case stands for.
        const std::optional<std::string> words = ErrorWithoutPrivileges([&] {
            try {
                TFileReplacement replacement(file);
                replacement.Commit();
            } catch (const EFCreateError& error) {
                throw Exception("words: " + DescribeFailure(error).words);
            }
        });
        std::string expected = c.words;
        // The placeholder "{dir}" is five characters long, hence the 5.
        if (const size_t at = expected.find("{dir}"); at != std::string::npos)
            expected.replace(at, 5, folder.Path().string());
        EXPECT_EQ(words, c.words.empty() ? std::nullopt : std::optional("words: " + expected))
            << c.name;
        ::chmod(folder.Path().c_str(), 0755);
    }
}

}  // namespace
}  // namespace draxl::test
