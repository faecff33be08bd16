// What the tool does with files whose chunks break the format's rules, and
// with the chunks that follow the colour type when the alpha goes: whatever
// it writes, libpng reads without a warning.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

#include "app/tool/ImageFiles.h"
#include "app/tool/ImageValidity.h"
#include "app/tool/ThresholdTool.h"
#include "app/tool/ToolLimits.h"
#include "app/tool/ToolTestFiles.h"
#include "codec/LibpngOracle.h"
#include "png/png.h"

namespace draxl::test {
namespace {

const Bytes kRgbRow = {0, 10, 20, 30, 40, 50, 60};  // 2 x 1 RGB, filter None
const Bytes kIndexRow = {0, 0, 1};                  // 2 x 1 indexed, 8 bits
// Two palette entries of three bytes each, so only indices 0 and 1 are valid.
const Bytes kTwoEntries = {200, 10, 10, 10, 200, 10};

// The 13-byte IHDR body of a 2 x 1 image: big-endian width and height, then bit depth, colour
// type, compression 0, the given filter method and no interlace.
Bytes HeaderBody(uint8_t bitDepth, uint8_t colorType, uint8_t filterMethod = 0)
{
    return {0, 0, 0, 2, 0, 0, 0, 1, bitDepth, colorType, 0, filterMethod, 0};
}

Bytes Gamma()
{
    // A gAMA body of the 4 bytes that chunk must have.
    return {0, 0, 0xB1, 0x8F};
}

using Chunks = std::vector<std::pair<std::string, Bytes>>;

// A 2 x 1 file of 8-bit samples with extra chunks before and after its image
// data.
Bytes FileWith(uint8_t colorType, const Bytes& row, const Chunks& before, const Chunks& after)
{
    // Chunks go out in the order given, so each case can place a chunk before or after IDAT at
    // will.
    PngBuilder file;
    file.Signature().Ihdr(2, 1, 8, colorType);
    for (const auto& [type, body] : before) file.Chunk(type, body);
    file.Idat(row);
    for (const auto& [type, body] : after) file.Chunk(type, body);
    return file.Iend().Data();
}

Bytes Rgb(const Chunks& before, const Chunks& after = {})
{
    // Colour type 2, truecolour, with the two-pixel RGB row.
    return FileWith(2, kRgbRow, before, after);
}

Bytes Indexed(const Chunks& before, const Chunks& after = {})
{
    // Colour type 3; with no PLTE among the chunks before IDAT the file has no palette, which is
    // the first damaged case.
    return FileWith(3, kIndexRow, before, after);
}

// Every row below sets exactly one of refusal and note, which decides whether the file must be
// refused or repaired.
struct DamagedFile {
    const char* what;
    Bytes file;
    const char* refusal;  // part of the message; null when the file is repaired
    const char* note;     // part of the repair's note
};

std::vector<DamagedFile> DamagedFiles()
{
    // A grey scanline: filter byte 0, then two samples.
    const Bytes grey = {0, 9, 200};
    // Refused rows come first, repaired ones after; the sizes in the messages follow from the
    // bodies: an RGB key needs 6 bytes, three 16-bit samples, a tRNS of 3 entries outruns a PLTE
    // of 2, and a 1-bit image can index only 2 of the 3 entries its 9-byte PLTE holds.
    return {
        {"indexed without PLTE", Indexed({}), "indexed image without a palette (PLTE)", nullptr},
        {"PLTE of 0 entries", Indexed({{"PLTE", {}}}), "empty palette (PLTE)", nullptr},
        {"second IHDR after IDAT", Rgb({}, {{"IHDR", HeaderBody(8, 2)}}), "second header (IHDR)",
         nullptr},
        {"second PLTE after IDAT", Indexed({{"PLTE", kTwoEntries}}, {{"PLTE", kTwoEntries}}),
         "second palette (PLTE)", nullptr},
        {"PLTE after IDAT", Rgb({}, {{"PLTE", kTwoEntries}}),
         "palette (PLTE) after the image data (IDAT)", nullptr},
        {"PLTE in a grey image",
         PngBuilder()
             .Signature()
             .Ihdr(2, 1, 8, 0)
             .Chunk("PLTE", kTwoEntries)
             .Idat(grey)
             .Iend()
             .Data(),
         "palette (PLTE) in a grey image", nullptr},
        {"tRNS before PLTE", Indexed({{"tRNS", {40}}, {"PLTE", kTwoEntries}}),
         "transparency (tRNS) before the palette (PLTE)", nullptr},
        {"tRNS longer than PLTE", Indexed({{"PLTE", kTwoEntries}, {"tRNS", {40, 50, 60}}}),
         "tRNS) for 3 palette entries in an image of 2", nullptr},
        {"two tRNS", Indexed({{"PLTE", kTwoEntries}, {"tRNS", {40}}, {"tRNS", {50}}}),
         "second transparency chunk (tRNS)", nullptr},
        {"RGB key of 2 bytes", Rgb({{"tRNS", {0, 1}}}), "tRNS) of 2 bytes where its key takes 6",
         nullptr},
        {"tRNS with alpha",
         PngBuilder()
             .Signature()
             .Ihdr(1, 1, 8, 6)
             .Chunk("tRNS", {0, 1, 0, 2, 0, 3})
             .Idat({0, 1, 2, 3, 4})
             .Iend()
             .Data(),
         "transparency (tRNS) in an image with an alpha channel", nullptr},
        {"IHDR filter method 1",
         PngBuilder().Signature().Chunk("IHDR", HeaderBody(8, 2, 1)).Idat(kRgbRow).Iend().Data(),
         "unknown filter method 1 in the header (IHDR)", nullptr},
        {"chunk name with a digit", Rgb({{"pr1T", {1}}}), "chunk named \"pr1T\"", nullptr},
        {"chunk name with a space", Rgb({{"pr T", {1}}}), "chunk named \"pr\\x20T\"", nullptr},
        {"two gAMA", Rgb({{"gAMA", Gamma()}, {"gAMA", Gamma()}}), nullptr,
         "dropped the gamma chunk (gAMA): a second one"},
        {"gAMA after IDAT", Rgb({}, {{"gAMA", Gamma()}}), nullptr,
         "gamma chunk (gAMA): after the image data (IDAT)"},
        {"gAMA after PLTE", Indexed({{"PLTE", kTwoEntries}, {"gAMA", Gamma()}}), nullptr,
         "gamma chunk (gAMA): after the palette (PLTE)"},
        {"bKGD before PLTE", Indexed({{"bKGD", {1}}, {"PLTE", kTwoEntries}}), nullptr,
         "background colour chunk (bKGD): before the palette (PLTE)"},
        {"bKGD of a grey size in RGB", Rgb({{"bKGD", {0, 1}}}), nullptr,
         "background colour chunk (bKGD): 2 bytes where the image needs 6"},
        {"bKGD index past the palette", Indexed({{"PLTE", kTwoEntries}, {"bKGD", {2}}}), nullptr,
         "an entry the palette does not have"},
        {"hIST without PLTE", Rgb({{"hIST", {0, 1, 0, 1}}}), nullptr,
         "palette histogram chunk (hIST): no palette (PLTE) to count"},
        {"sBIT of 9 bits", Rgb({{"sBIT", {8, 9, 8}}}), nullptr,
         "significant bits chunk (sBIT): more bits than the samples have"},
        {"reserved bit in a name", Rgb({{"prvt", {1}}}), nullptr,
         "dropped the chunk \"prvt\": a lower-case third letter is reserved"},
        {"3 entries for a 1-bit image",
         PngBuilder()
             .Signature()
             .Ihdr(2, 1, 1, 3)
             .Chunk("PLTE", {1, 2, 3, 4, 5, 6, 7, 8, 9})
             .Idat({0, 0x40})
             .Iend()
             .Data(),
         nullptr, "dropped the palette entries (PLTE) past the 2 a 1-bit image can use"},
        {"pHYs after IDAT", Rgb({}, {{"pHYs", {0, 0, 0, 1, 0, 0, 0, 1, 0}}}), nullptr,
         "pixel size chunk (pHYs): after the image data (IDAT)"},
    };
}

OpenNotes OpenBytes(TPNGObject& image, const Bytes& file)
{
    TMemoryStream stream(file);
    // Opens from memory with kNoPlaneLimit and returns the notes of whatever the open repaired.
    return OpenSourceImage(image, stream, TPNGObject::kNoPlaneLimit);
}

Bytes SaveBytes(TPNGObject& image)
{
    TMemoryStream stream;
    // Saves as the tool saves its working image, so the checks see the tool's own output.
    SaveWorkingImage(image, stream);
    return stream.Bytes();
}

bool HasNote(const OpenNotes& notes, const std::string& part)
{
    // A note matches when it contains the part anywhere, so the table gives fragments, not whole
    // notes.
    for (const std::string& note : notes)
        if (note.find(part) != std::string::npos) return true;
    return false;
}

// The saved file of each repaired case; refused ones give none.
std::optional<Bytes> OpenAndSave(const DamagedFile& damaged)
{
    TPNGObject image;
    try {
        const OpenNotes notes = OpenBytes(image, damaged.file);
        // Reaching here means the open did not throw, which fails any row that expects a refusal.
        EXPECT_TRUE(damaged.refusal == nullptr) << damaged.what << ": opened, not refused";
        EXPECT_TRUE(damaged.note == nullptr || HasNote(notes, damaged.note)) << damaged.what;
        // Each row carries one fault, so a repaired file must come with exactly one note.
        EXPECT_EQ(notes.size(), 1u) << damaged.what;
    } catch (const EDamagedImage& error) {
        // A refusal must be an EDamagedImage whose message contains the row's fragment; any other
        // exception propagates out of this helper.
        if (damaged.refusal == nullptr)
            ADD_FAILURE() << damaged.what << ": refused: " << error.what();
        else
            EXPECT_NE(std::string(error.what()).find(damaged.refusal), std::string::npos)
                << damaged.what << ": " << error.what();
        // Refused rows have nothing to save.
        return std::nullopt;
    }
    return SaveBytes(image);
}

TEST(DamagedFiles, AreRefusedNamingTheFaultOrRepairedIntoFilesLibpngReadsWithoutWarning)
{
    for (const DamagedFile& damaged : DamagedFiles()) {
        const std::optional<Bytes> saved = OpenAndSave(damaged);
        if (!saved) continue;
        // Strict decoding fails on libpng warnings too, so a repair that leaves anything libpng
        // complains about fails here.
        const LibpngImage reread = DecodeWithLibpngStrictly(*saved);
        EXPECT_TRUE(reread.ok) << damaged.what << ": " << reread.error;
    }
}

// pngcheck is stricter than libpng about order, sizes and names: it rejects
// every input and, where it is installed, finds nothing in what the tool
// writes of them.
TEST(DamagedFiles, RepairedFilesPassPngcheck)
{
    // command -v exits non-zero when the program is not on the path.
    if (std::system("command -v pngcheck >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "pngcheck is not installed (scripts/setup.sh installs it)";
    TempFolder folder;
    const auto passes = [&](const Bytes& file) {
        const std::string path = folder / "checked.png";
        WriteFile(path, file);
        // Exit status 0 counts as a pass; the output is discarded.
        return std::system(("pngcheck -q " + path + " >/dev/null").c_str()) == 0;
    };
    for (const DamagedFile& damaged : DamagedFiles()) {
        // Each input must fail the check itself, or the row would not test a fault at all.
        EXPECT_FALSE(passes(damaged.file)) << damaged.what << ": the input is not damaged";
        if (damaged.refusal != nullptr) continue;
        TPNGObject image;
        // Refused rows were skipped above, so this open succeeds and its save must pass.
        OpenBytes(image, damaged.file);
        EXPECT_TRUE(passes(SaveBytes(image))) << damaged.what;
    }
}

TEST(DamagedFiles, ARefusalReachesTheCommandLineAndTheWindowThroughTheirOpen)
{
    TempFolder folder;
    const std::string path = folder / "no-palette.png";
    WriteFile(path, Indexed({}));
    TPNGObject image;
    // Both path overloads, with an explicit limit and with the default one, must raise the same
    // refusal.
    EXPECT_THROW(OpenSourceImage(image, path, TPNGObject::kNoPlaneLimit), EDamagedImage);
    EXPECT_THROW(OpenSourceImage(image, path), EDamagedImage);
}

// Every standard ancillary chunk in its place stays, so that the rules drop
// nothing a valid file holds.
TEST(DamagedFiles, AValidFileWithEveryPlacedChunkKeepsThemAll)
{
    // Each chunk sits where the format allows: gAMA, sBIT and sRGB before PLTE; tRNS, bKGD and
    // hIST after it; sPLT twice, as it may repeat; tIME after the image data; prVt keeps the
    // upper-case third letter that the reserved prvt above lacks.
    const Bytes file = PngBuilder()
                           .Signature()
                           .Ihdr(2, 1, 8, 3)
                           .Chunk("gAMA", Gamma())
                           .Chunk("sBIT", {5, 6, 5})
                           .Chunk("sRGB", {0})
                           .Chunk("PLTE", kTwoEntries)
                           .Chunk("tRNS", {40})
                           .Chunk("bKGD", {1})
                           .Chunk("hIST", {0, 1, 0, 1})
                           .Chunk("pHYs", {0, 0, 0, 1, 0, 0, 0, 1, 0})
                           .Chunk("sPLT", {'a', 0, 8, 1, 2, 3, 4, 0, 5})
                           .Chunk("sPLT", {'b', 0, 8, 1, 2, 3, 4, 0, 5})
                           .Idat(kIndexRow)
                           .Chunk("tIME", {7, 230, 1, 2, 3, 4, 5})
                           .Chunk("prVt", {1})
                           .Iend()
                           .Data();
    // The input is proven valid first, so any change below is the tool's doing.
    ASSERT_TRUE(DecodeWithLibpngStrictly(file).ok);
    TPNGObject image;
    // An empty list of notes means the open repaired nothing.
    EXPECT_TRUE(OpenBytes(image, file).empty());
    // Order and duplicates are both kept, down to the second sPLT.
    EXPECT_EQ(ChunkTypes(image), (std::vector<std::string>{
                                     "IHDR", "gAMA", "sBIT", "sRGB", "PLTE", "tRNS", "bKGD", "hIST",
                                     "pHYs", "sPLT", "sPLT", "IDAT", "tIME", "prVt", "IEND"}));
}

struct OpaqueCase {
    const char* what;
    Bytes file;
    Bytes sbitAfter;  // empty when the file has none
};

// Without its alpha the image is opaque and every chunk fits the new type.
TEST(DropAlpha, LeavesAnOpaqueImageWhoseChunksFitItsNewColourType)
{
    // Each sBIT loses only its alpha entry: grey + alpha {7, 3} keeps {7} and RGBA {5, 6, 5, 1}
    // keeps {5, 6, 5}; the keyed images keep their sBIT unchanged, while every tRNS goes.
    const OpaqueCase cases[] = {
        {"grey + alpha",
         PngBuilder()
             .Signature()
             .Ihdr(1, 1, 8, 4)
             .Chunk("sBIT", {7, 3})
             .Chunk("bKGD", {0, 9})
             .Idat({0, 5, 6})
             .Iend()
             .Data(),
         {7}},
        {"RGBA",
         PngBuilder()
             .Signature()
             .Ihdr(1, 1, 8, 6)
             .Chunk("sBIT", {5, 6, 5, 1})
             .Chunk("bKGD", {0, 1, 0, 2, 0, 3})
             .Idat({0, 1, 2, 3, 4})
             .Iend()
             .Data(),
         {5, 6, 5}},
        {"grey key",
         PngBuilder()
             .Signature()
             .Ihdr(2, 1, 8, 0)
             .Chunk("tRNS", {0, 9})
             .Idat({0, 9, 8})
             .Iend()
             .Data(),
         {}},
        {"RGB key", Rgb({{"sBIT", {8, 8, 8}}, {"tRNS", {0, 10, 0, 20, 0, 30}}}), {8, 8, 8}},
        {"indexed",
         Indexed({{"sBIT", {8, 8, 8}}, {"PLTE", kTwoEntries}, {"tRNS", {40}}}),
         {8, 8, 8}},
    };
    for (const OpaqueCase& c : cases) {
        TPNGObject image;
        // The file must open unrepaired, so that DropAlpha is the only change.
        ASSERT_TRUE(OpenBytes(image, c.file).empty()) << c.what;
        DropAlpha(image);
        const Bytes saved = SaveBytes(image);
        const LibpngImage reread = DecodeWithLibpngStrictly(saved);
        EXPECT_TRUE(reread.ok) << c.what << ": " << reread.error;
        // In memory too the image must no longer count as transparent.
        EXPECT_FALSE(image.IsTransparent()) << c.what;
        std::optional<Bytes> sbit;
        for (const ParsedChunk& chunk : ParseChunks(saved)) {
            EXPECT_NE(chunk.type, "tRNS") << c.what;
            if (chunk.type == "sBIT") sbit = chunk.data;
        }
        // A file with no sBIT compares as an empty body, which is how the table marks none.
        EXPECT_EQ(sbit.value_or(Bytes{}), c.sbitAfter) << c.what;
    }
}

// A 2-bit grey image is written at 4 bits: its background colour and its key
// name the same grey levels there.
TEST(Save, TwoBitGreyKeepsTheBackgroundAndTheKeyOnTheirLevels)
{
    // The byte 0b00011011 holds four 2-bit grey levels, 0, 1, 2 and 3; the key is level 1 and the
    // background level 3.
    const Bytes file = PngBuilder()
                           .Signature()
                           .Ihdr(4, 1, 2, 0)
                           .Chunk("tRNS", {0, 1})
                           .Chunk("bKGD", {0, 3})
                           .Idat({0, 0b00011011})
                           .Iend()
                           .Data();
    TPNGObject image;
    OpenBytes(image, file);
    const Bytes saved = SaveBytes(image);
    std::map<std::string, Bytes> bodies;
    for (const ParsedChunk& chunk : ParseChunks(saved)) bodies[chunk.type] = chunk.data;
    // Byte 8 of the IHDR body is the bit depth.
    EXPECT_EQ(bodies["IHDR"].at(8), 4);
    // Going from 2 to 4 bits multiplies each level by 15 / 3 = 5: the key 1 becomes 5, the
    // background 3 becomes 15, and the pixels read 0, 5, 10, 15.
    EXPECT_EQ(bodies["tRNS"], (Bytes{0, 5}));
    EXPECT_EQ(bodies["bKGD"], (Bytes{0, 15}));
    const LibpngImage reread = DecodeWithLibpngStrictly(saved);
    ASSERT_TRUE(reread.ok) << reread.error;
    EXPECT_EQ(reread.samples, (std::vector<uint16_t>{0, 5, 10, 15}));
}

// A stream that never ends: each read is filled with ones.
class EndlessStream : public TStream {
public:
    // The bytes of start are served first, and the ones only after them.
    explicit EndlessStream(Bytes start) : start_(std::move(start)) {}
    int64_t Read(void* buffer, int64_t count) override
    {
        auto* out = static_cast<uint8_t*>(buffer);
        for (int64_t i = 0; i < count; ++i, ++served_)
            out[i] = served_ < start_.size() ? start_[served_] : 1;
        // Always reports the full count, so a reader never meets the end of the stream.
        return count;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    // Seeking always fails with -1, so the stream can only be read forward.
    int64_t Seek(int64_t, SeekOrigin) override { return -1; }
    // Bytes handed out so far, which shows how far a reader got.
    uint64_t Served() const { return served_; }

private:
    Bytes start_;
    uint64_t served_ = 0;
};

TEST(Open, AChunkLongerThanTheToolHoldsIsRefusedBeforeItsBodyIsRead)
{
    // An unknown private type, PLTE and IEND must all be refused on their length alone.
    for (const char* type : {"prVt", "PLTE", "IEND"}) {
        Bytes start = PngBuilder().Signature().Ihdr(2, 1, 8, 2).Data();
        // The declared length is one more than the tool holds; it goes big-endian right after the
        // IHDR, followed by the type.
        const Bytes head = BigEndian32(kToolChunkBodyLimit + 1u);
        start.insert(start.end(), head.begin(), head.end());
        start.insert(start.end(), type, type + 4);
        EndlessStream stream(start);
        TPNGObject image;
        try {
            OpenSourceImage(image, stream, TPNGObject::kNoPlaneLimit);
            ADD_FAILURE() << type << ": opened";
        } catch (const EPNGSizeExceeds& error) {
            // The message names the declared length, kToolChunkBodyLimit + 1.
            EXPECT_NE(std::string(error.what()).find("268435457 bytes"), std::string::npos)
                << error.what();
        }
        // Under 1 MiB served, far below the declared length, shows the refusal came before the
        // body was read.
        EXPECT_LT(stream.Served(), 1u << 20) << type;
    }
}

}  // namespace
}  // namespace draxl::test
