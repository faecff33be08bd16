// Palette and transparency chunks and the image's transparency queries.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/BlitSupport.h"
#include "support/ImageHelpers.h"

namespace draxl::test {
namespace {

// A 1x1 image of the format with the given chunks between IHDR and IDAT.
Bytes OnePixel(uint8_t bitDepth, uint8_t colorType,
               const std::vector<std::pair<std::string, Bytes>>& chunks)
{
    PngBuilder builder;
    builder.Signature().Ihdr(1, 1, bitDepth, colorType);
    for (const auto& [type, data] : chunks) builder.Chunk(type, data);
    // RawRowBytes gives one pixel's row length for this depth and colour type. The extra byte is
    // the filter byte, and all bytes are 0, so the pixel is index or sample 0.
    const auto rowBytes = RawRowBytes(1, colorType, bitDepth);
    return builder.Idat(Bytes(static_cast<size_t>(rowBytes) + 1, 0)).Iend().Data();
}

// Entry i is (i, 2i, 3i), truncated to bytes. From entry 86 the blue byte wraps, so entry 100 is
// (100, 200, 44).
Bytes Palette(int entries)
{
    Bytes data;
    for (int i = 0; i < entries; ++i)
        data.insert(data.end(), {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i)});
    return data;
}

TEST(Palette, LengthsUpTo256EntriesInWholeTriplesPass)
{
    // Bodies of 0, 3 and 768 bytes are accepted and give 0, 1 and 256 entries.
    for (size_t length : {size_t{0}, size_t{3}, size_t{768}}) {
        TPNGObject image;
        ReadBytes(image, OnePixel(8, 3, {{"PLTE", Bytes(length, 1)}}));
        EXPECT_EQ(image.ChunkList().FindChunk<TChunkPLTE>()->EntryCount, int32_t(length / 3));
    }
    // A 4-byte body is not a whole number of triples, and 769 and 771 bytes go past 256 entries,
    // so each throws EPNGInvalidPalette.
    for (size_t length : {size_t{4}, size_t{769}, size_t{771}}) {
        TPNGObject image;
        EXPECT_THROW(ReadBytes(image, OnePixel(8, 3, {{"PLTE", Bytes(length, 1)}})),
                     EPNGInvalidPalette)
            << length;
    }
}

TEST(Palette, EntriesPassThroughTheGammaMapIntoTheColourTable)
{
    TPNGObject image;
    ReadBytes(image, OnePixel(8, 3, {{"PLTE", {10, 20, 30, 40, 50, 60}}}));
    auto* palette = image.ChunkList().FindChunk<TChunkPLTE>();
    // PaletteEntry packs red in the third byte and blue in the lowest, so entry 1, (40, 50, 60),
    // gives 60 | 50<<8 | 40<<16. Index 2 is past the two entries and throws.
    EXPECT_EQ(palette->PaletteEntry(1), 60u | (50u << 8) | (40u << 16));
    EXPECT_THROW(palette->PaletteEntry(2), EPngError);
    EXPECT_EQ(GetPaletteEntryCount(image.PaletteHandle()), 2u);
}

TEST(Palette, CopyNeedsAPaletteChunk)
{
    TPNGObject image;
    TChunkPLTE palette(image);
    TChunktRNS transparency(image);
    EXPECT_THROW(palette.CopyFrom(transparency), EPngError);
}

TEST(Palette, APaletteInstalledLaterIsTheOneWritten)
{
    TPNGObject image;
    ReadBytes(image, OnePixel(8, 3, {{"PLTE", {10, 20, 30, 40, 50, 60}}}));
    // Setting inverse entry 7 to 8 shows that an installed palette is written through
    // InverseGammaMap: the red 7 of installed entry 1 is written as 8, and the file's own entries
    // are gone.
    image.InverseGammaMap[7] = 8;
    const PALETTEENTRY entries[2] = {{1, 2, 3, 0}, {7, 5, 6, 0}};
    image.SetPaletteHandle(CreatePalette(entries));
    const auto chunks = ParseChunks(WriteBytes(image));
    // chunks[0] is IHDR, so the palette is the second chunk written.
    ASSERT_EQ(chunks[1].type, "PLTE");
    EXPECT_EQ(chunks[1].data, (Bytes{1, 2, 3, 8, 5, 6}));
}

class PaletteGdi : public GdiLeakCheck {};

// Returns the body of the first PLTE in the written file. If there is none, the test fails but
// continues with an empty body.
Bytes WrittenPalette(TPNGObject& image)
{
    for (const ParsedChunk& chunk : ParseChunks(WriteBytes(image)))
        if (chunk.type == "PLTE") return chunk.data;
    ADD_FAILURE() << "no PLTE chunk written";
    return {};
}

TEST_F(PaletteGdi, TruecolourImagesWriteTheirSuggestedPaletteBackAsRead)
{
    // Colour types 2 and 6, at depths 8 and 16, carry PLTE only as a suggested palette, not as the
    // pixels' colours.
    for (const auto& [bitDepth, colorType] : {std::pair{8, 2}, {16, 2}, {8, 6}, {16, 6}}) {
        TPNGObject image;
        ReadBytes(image, OnePixel(bitDepth, colorType, {{"PLTE", Palette(3)}}));
        image.InverseGammaMap[2] = 9;  // the bytes are no plane samples
        TPNGObject copy;
        // Both the image and its copy must write the three entries unchanged. Entry 2 of
        // Palette(3) is (2, 4, 6), so passing it through the changed inverse map would turn its 2
        // into 9.
        copy.CopyFrom(&image);
        EXPECT_EQ(WrittenPalette(image), Palette(3)) << bitDepth << "/" << colorType;
        EXPECT_EQ(WrittenPalette(copy), Palette(3)) << bitDepth << "/" << colorType;
    }
}

TEST_F(PaletteGdi, NullHandleIsIgnored)
{
    TPNGObject image;
    ReadBytes(image, OnePixel(8, 3, {{"PLTE", Palette(3)}}));
    HPALETTE palette = image.PaletteHandle();
    // A null handle leaves the handle, the chunk's entries and the written palette as read. Entry
    // 2 of Palette(3), (2, 4, 6), packs as 6 | 4<<8 | 2<<16.
    image.SetPaletteHandle(nullptr);
    EXPECT_EQ(image.PaletteHandle(), palette);
    EXPECT_EQ(image.ChunkList().FindChunk<TChunkPLTE>()->PaletteEntry(2),
              6u | (4u << 8) | (2u << 16));
    EXPECT_EQ(WrittenPalette(image), Palette(3));

    TPNGObject empty;
    // Even an image with no header accepts null without throwing.
    EXPECT_NO_THROW(empty.SetPaletteHandle(nullptr));
}

TEST_F(PaletteGdi, ThePaletteChunkFollowsAPaletteOfAnotherLength)
{
    // Shorter: the entries past it leave the colour table and the file.
    TPNGObject image;
    ReadBytes(image, OnePixel(8, 3, {{"PLTE", Palette(64)}}));
    // Seventeen identical entries replace 64. The chunk's count becomes 17, index 17 throws, and
    // only 17 triples are written.
    std::vector<PALETTEENTRY> entries(17, PALETTEENTRY{9, 8, 7, 0});
    image.SetPaletteHandle(CreatePalette(entries));
    auto* palette = image.ChunkList().FindChunk<TChunkPLTE>();
    EXPECT_EQ(palette->EntryCount, 17);
    EXPECT_THROW(palette->PaletteEntry(17), EPngError);
    // bmiColors is the DIB header's colour table. Entry 40 lay inside the old 64 entries and now
    // reads as black.
    const RGBQUAD& beyond = image.HeaderChunk().DibHeader.bmiColors[40];
    EXPECT_EQ(beyond.rgbRed | beyond.rgbGreen | beyond.rgbBlue, 0);
    Bytes expected;
    for (int i = 0; i < 17; ++i) expected.insert(expected.end(), {9, 8, 7});
    EXPECT_EQ(WrittenPalette(image), expected);

    // Longer on a 2-bit image: every index a pixel gets is covered, in the
    // image and in its file.
    TPNGObject twoBit;
    ReadBytes(twoBit, OnePixel(2, 3, {{"PLTE", Palette(4)}}));
    // Only entry 9 holds (200, 10, 10), so the pixel can come back with that colour only through
    // entry 9, both in memory and after a write and a reread.
    std::vector<PALETTEENTRY> sixteen(16, PALETTEENTRY{0, 0, 0, 0});
    sixteen[9] = PALETTEENTRY{200, 10, 10, 0};
    twoBit.SetPaletteHandle(CreatePalette(sixteen));
    EXPECT_EQ(twoBit.ChunkList().FindChunk<TChunkPLTE>()->EntryCount, 16);
    twoBit.WritePixel(0, 0, RGB(200, 10, 10));
    EXPECT_EQ(twoBit.ReadPixel(0, 0), RGB(200, 10, 10));
    TPNGObject reread;
    ReadBytes(reread, WriteBytes(twoBit));
    EXPECT_EQ(reread.ReadPixel(0, 0), RGB(200, 10, 10));

    // A palette longer than the pixels can name counts as far as they can.
    TPNGObject oneBit;
    // One bit names only indices 0 and 1, so of the 16 installed entries the chunk counts 2.
    ReadBytes(oneBit, OnePixel(1, 3, {{"PLTE", Palette(2)}}));
    oneBit.SetPaletteHandle(CreatePalette(sixteen));
    EXPECT_EQ(oneBit.ChunkList().FindChunk<TChunkPLTE>()->EntryCount, 2);
}

TEST(Palette, InstallingOnAnImageWithoutColourTableChangesNothingAndLeaksNothing)
{
    TPNGObject image;
    // Colour type 2 without PLTE has no colour table. The GDI object count taken before
    // CreatePalette is the same afterwards, so the handle passed in does not remain as a live
    // object.
    ReadBytes(image, OnePixel(8, 2, {}));
    const int before = GdiLiveObjectCount();
    const PALETTEENTRY entry[1] = {{1, 2, 3, 0}};
    image.SetPaletteHandle(CreatePalette(entry));
    EXPECT_EQ(image.PaletteHandle(), nullptr);
    EXPECT_EQ(image.HeaderChunk().DibHeader.bmiColors[0].rgbRed, 0);
    EXPECT_EQ(GdiLiveObjectCount(), before);
}

TEST(Transparency, TableLengthsAndDefaults)
{
    TPNGObject image;
    ReadBytes(image, OnePixel(8, 3, {{"PLTE", Palette(3)}, {"tRNS", {7}}}));
    const auto* transparency = image.ChunkList().FindChunk<TChunktRNS>();
    // A one-byte tRNS sets entry 0's alpha, and entries 1 and 2, which it does not reach, read as
    // opaque 255.
    EXPECT_EQ(transparency->AlphaTable[0], 7);
    EXPECT_EQ(transparency->AlphaTable[1], 255);
    EXPECT_EQ(transparency->AlphaTable[2], 255);

    TPNGObject full;
    // 256 alpha bytes fit a 256-entry palette, while 257 throws EPNGInvalidPalette.
    EXPECT_NO_THROW(
        ReadBytes(full, OnePixel(8, 3, {{"PLTE", Palette(256)}, {"tRNS", Bytes(256, 9)}})));
    TPNGObject tooLong;
    EXPECT_THROW(
        ReadBytes(tooLong, OnePixel(8, 3, {{"PLTE", Palette(256)}, {"tRNS", Bytes(257, 9)}})),
        EPNGInvalidPalette);
}

TEST(Transparency, KindOfEveryColourType)
{
    struct Case {
        uint8_t bitDepth, colorType;
        std::vector<std::pair<std::string, Bytes>> chunks;
        TransparencyKind kind;
    };
    // Grey and RGB images take tRNS as a key sample and give Binary, while types 4 and 6 always
    // give Partial. For indexed images, {255, 0, 255} and {255, 128} give Binary, while {0, 0},
    // {255, 255} and an empty table give Partial.
    const Case cases[] = {
        {8, 0, {}, TransparencyKind::None},
        {8, 0, {{"tRNS", {0, 1}}}, TransparencyKind::Binary},
        {8, 2, {}, TransparencyKind::None},
        {8, 2, {{"tRNS", Bytes(6, 0)}}, TransparencyKind::Binary},
        {8, 3, {{"PLTE", Palette(3)}}, TransparencyKind::None},
        {8, 3, {{"PLTE", Palette(3)}, {"tRNS", {255, 0, 255}}}, TransparencyKind::Binary},
        {8, 3, {{"PLTE", Palette(3)}, {"tRNS", {255, 128}}}, TransparencyKind::Binary},
        {8, 3, {{"PLTE", Palette(3)}, {"tRNS", {0, 0}}}, TransparencyKind::Partial},
        {8, 3, {{"PLTE", Palette(3)}, {"tRNS", {255, 255}}}, TransparencyKind::Partial},
        {8, 3, {{"PLTE", Palette(3)}, {"tRNS", {}}}, TransparencyKind::Partial},
        {8, 4, {}, TransparencyKind::Partial},
        {8, 6, {}, TransparencyKind::Partial},
    };
    for (const Case& c : cases) {
        TPNGObject image;
        ReadBytes(image, OnePixel(c.bitDepth, c.colorType, c.chunks));
        EXPECT_EQ(image.TransparencyKind(), c.kind) << int(c.colorType) << " " << c.chunks.size();
        EXPECT_EQ(image.IsTransparent(), c.kind != TransparencyKind::None);
    }
    // An image without header answers like its width: nothing there.
    TPNGObject empty;
    // TransparencyKind needs a header and throws EPNGHeaderNotPresent. KeyColor, IsTransparent and
    // PaletteHandle answer 0, false and null instead.
    EXPECT_THROW(empty.TransparencyKind(), EPNGHeaderNotPresent);
    EXPECT_EQ(empty.KeyColor(), 0u);
    EXPECT_FALSE(empty.IsTransparent());
    EXPECT_EQ(empty.PaletteHandle(), nullptr);
}

TEST(Transparency, KeyColourOfIndexedImages)
{
    TPNGObject image;
    ReadBytes(image, OnePixel(8, 3, {{"PLTE", Palette(3)}, {"tRNS", {255, 0, 255}}}));
    // The key is the palette colour of the entry whose alpha is 0: entry 1, (1, 2, 3).
    EXPECT_EQ(image.KeyColor(), RGB(1, 2, 3));

    TPNGObject noZero;
    ReadBytes(noZero, OnePixel(8, 3, {{"PLTE", Palette(3)}, {"tRNS", {255, 128}}}));
    // No alpha is 0, so there is no key and the answer is 0.
    EXPECT_EQ(noZero.KeyColor(), 0u);

    // Without a PLTE chunk the palette has no entries to look up.
    TPNGObject noPalette;
    ReadBytes(noPalette, OnePixel(8, 3, {{"tRNS", {0}}}));
    EXPECT_THROW(noPalette.KeyColor(), EPngError);
}

TEST(Transparency, KeyColourMatchesWhatThePlanesHold)
{
    struct Case {
        uint8_t bitDepth, colorType;
        Bytes sample;
        COLORREF key;
    };
    const Case cases[] = {
        {8, 0, {0, 90}, RGB(90, 90, 90)},
        {16, 0, {0x12, 0x34}, RGB(0x12, 0x12, 0x12)},  // the plane holds the high byte
        {4, 0, {0, 15}, RGB(255, 255, 255)},
        {8, 2, {0, 10, 0, 20, 0, 30}, RGB(10, 20, 30)},
        {16, 2, {1, 2, 3, 4, 5, 6}, RGB(1, 3, 5)},
    };
    // A grey key is repeated in all three channels, a 4-bit sample of 15 scales to 255, and 16-bit
    // RGB keeps the high bytes 1, 3 and 5 of the pairs (1, 2), (3, 4) and (5, 6).
    for (const Case& c : cases) {
        TPNGObject image;
        ReadBytes(image, OnePixel(c.bitDepth, c.colorType, {{"tRNS", c.sample}}));
        EXPECT_EQ(image.KeyColor(), c.key) << int(c.bitDepth) << "/" << int(c.colorType);
    }
}

TEST(Transparency, SetKeyColourRewritesTheChunk)
{
    TPNGObject rgb;
    ReadBytes(rgb, OnePixel(8, 2, {{"tRNS", Bytes(6, 0)}}));
    auto* transparency = rgb.ChunkList().FindChunk<TChunktRNS>();
    // For RGB, each channel is written as a two-byte big-endian sample, so 10 becomes (0, 10).
    // tRNS is chunks[1], after IHDR.
    transparency->SetKeyColor(RGB(10, 20, 30));
    EXPECT_EQ(rgb.KeyColor(), RGB(10, 20, 30));
    EXPECT_EQ(ParseChunks(WriteBytes(rgb))[1].data, (Bytes{0, 10, 0, 20, 0, 30}));

    TPNGObject indexed;
    ReadBytes(indexed, OnePixel(8, 3, {{"PLTE", Palette(4)}, {"tRNS", {}}}));
    auto* indexedKey = indexed.ChunkList().FindChunk<TChunktRNS>();
    // The entry with the colour gets alpha 0. Entry 2 of Palette(4) is (2, 4, 6), so the body is
    // 255, 255, 0 and ends at that entry. tRNS is chunks[2], after IHDR and PLTE.
    indexedKey->SetKeyColor(RGB(2, 4, 6));
    EXPECT_EQ(indexed.TransparencyKind(), TransparencyKind::Binary);
    EXPECT_EQ(ParseChunks(WriteBytes(indexed))[2].data, (Bytes{255, 255, 0}));

    // No entry has the colour: every entry stays opaque.
    indexedKey->SetKeyColor(RGB(9, 9, 9));
    EXPECT_EQ(indexed.TransparencyKind(), TransparencyKind::Partial);
    EXPECT_TRUE(std::all_of(indexedKey->AlphaTable.begin(), indexedKey->AlphaTable.end(),
                            [](uint8_t alpha) { return alpha == 255; }));
    // With every alpha at 255, the written body shrinks to a single 255.
    EXPECT_EQ(ParseChunks(WriteBytes(indexed))[2].data, (Bytes{255}));
}

TEST_F(PaletteGdi, SetKeyColourStoresTheSampleThePlanesHoldForTheColour)
{
    struct Case {
        uint8_t bitDepth, colorType;
        COLORREF colour;
        Bytes data;  // as written
        COLORREF key;
    };
    // 16-bit samples are written as the byte twice, so 0x12 becomes 0x12, 0x12. At 4 bits, levels
    // are 17 apart: 36 rounds to level 2, which reads back as 34. At 1 bit, 200 becomes level 1,
    // which reads back as 255.
    const Case cases[] = {
        {16, 0, RGB(0x12, 0x12, 0x12), {0x12, 0x12}, RGB(0x12, 0x12, 0x12)},
        {16, 2, RGB(10, 20, 30), {10, 10, 20, 20, 30, 30}, RGB(10, 20, 30)},
        {8, 2, RGB(10, 20, 30), {0, 10, 0, 20, 0, 30}, RGB(10, 20, 30)},
        {8, 0, RGB(90, 90, 90), {0, 90}, RGB(90, 90, 90)},
        {4, 0, RGB(255, 255, 255), {0, 15}, RGB(255, 255, 255)},
        {4, 0, RGB(36, 36, 36), {0, 2}, RGB(34, 34, 34)},  // the nearest of 16 levels
        {1, 0, RGB(200, 200, 200), {0, 1}, RGB(255, 255, 255)},
    };
    for (const Case& c : cases) {
        TPNGObject image;
        // RGB takes a 6-byte tRNS and grey takes 2 bytes. SetKeyColor then replaces the zeros.
        const size_t length = c.colorType == 2 ? 6 : 2;
        ReadBytes(image, OnePixel(c.bitDepth, c.colorType, {{"tRNS", Bytes(length, 0)}}));
        image.ChunkList().FindChunk<TChunktRNS>()->SetKeyColor(c.colour);
        EXPECT_EQ(image.KeyColor(), c.key) << int(c.bitDepth) << "/" << int(c.colorType);
        EXPECT_EQ(ParseChunks(WriteBytes(image))[1].data, c.data)
            << int(c.bitDepth) << "/" << int(c.colorType);
    }
}

TEST(Transparency, CopyTakesTheTableAndTheBody)
{
    TPNGObject image;
    ReadBytes(image, OnePixel(8, 3, {{"PLTE", Palette(3)}, {"tRNS", {255, 0}}}));
    TPNGObject copy;
    copy.CopyFrom(&image);
    const auto* transparency = copy.ChunkList().FindChunk<TChunktRNS>();
    // The copy keeps BinaryAlpha and the 2-byte body, and looks up its key in the copied palette.
    EXPECT_TRUE(transparency->BinaryAlpha);
    EXPECT_EQ(transparency->BodySize(), 2);
    EXPECT_EQ(copy.KeyColor(), RGB(1, 2, 3));
}

}  // namespace
}  // namespace draxl::test
