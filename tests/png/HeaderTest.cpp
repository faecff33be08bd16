// The header chunk: validation when read, the plane layout of every format,
// row addressing, copying and writing.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "FailingAllocator.h"
#include "platform/BlitSupport.h"
#include "support/ImageHelpers.h"

namespace draxl::test {
namespace {

// Each row is one filter byte (0, None) followed by rowBytes zero bytes, so the result decodes to
// an all-zero image of the given format.
Bytes ZeroRows(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colorType)
{
    const auto rowBytes = RawRowBytes(static_cast<int32_t>(width), colorType, bitDepth);
    return Bytes(static_cast<size_t>(height) * (rowBytes + 1), 0);
}

// Builds an IHDR body in its standard byte order: width and height as big-endian 32-bit values,
// then bit depth at byte 8, colour type at 9, compression at 10, a filter method fixed at 0 at 11,
// and interlace at 12. Later tests read bytes 8 and 12 of a written header by these offsets.
Bytes IhdrData(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colorType,
               uint8_t compression = 0, uint8_t interlace = 0)
{
    Bytes data = BigEndian32(width);
    Bytes h = BigEndian32(height);
    data.insert(data.end(), h.begin(), h.end());
    data.insert(data.end(), {bitDepth, colorType, compression, 0, interlace});
    return data;
}

// An image holding only a header built in code, with prepared planes.
TChunkIHDR& AddHeader(TPNGObject& image, int32_t width, int32_t height, uint8_t bitDepth,
                      uint8_t colorType)
{
    // The header is appended to the image's chunk list before its fields are set. PreparePlanes
    // comes last because it sizes the planes from Width, Height, BitDepth and ColorType.
    auto* header = new TChunkIHDR(image);
    image.ChunkList().Append(header);
    header->Width = width;
    header->Height = height;
    header->BitDepth = bitDepth;
    header->ColorType = colorType;
    header->PreparePlanes();
    return *header;
}

TEST(Header, PlaneLayoutOfEveryFormat)
{
    struct Layout {
        uint8_t colorType, bitDepth;
        uint16_t bitCount;
        uint32_t colours;
        bool alpha, extra;
    };
    // Each row is colour type, bit depth, DIB bit count, colour-table size (0 when there is no
    // palette), then whether an alpha plane and an extra plane exist. 2-bit data is held at 4 bits
    // per pixel, and 16-bit samples keep their high byte in the colour plane and their low byte in
    // the extra plane.
    const Layout layouts[] = {
        {0, 1, 1, 2, false, false},   {0, 2, 4, 16, false, false},  {0, 4, 4, 16, false, false},
        {0, 8, 8, 256, false, false}, {0, 16, 8, 256, false, true}, {2, 8, 24, 0, false, false},
        {2, 16, 24, 0, false, true},  {3, 1, 1, 2, false, false},   {3, 2, 4, 16, false, false},
        {3, 4, 4, 16, false, false},  {3, 8, 8, 256, false, false}, {4, 8, 8, 256, true, false},
        {4, 16, 8, 256, true, true},  {6, 8, 24, 0, true, false},   {6, 16, 24, 0, true, true},
    };
    for (const Layout& l : layouts) {
        // Labels every failure inside the loop with "colourType/bitDepth".
        SCOPED_TRACE(::testing::Message() << int(l.colorType) << "/" << int(l.bitDepth));
        TPNGObject image;
        TChunkIHDR& header = AddHeader(image, 10, 3, l.bitDepth, l.colorType);
        EXPECT_EQ(header.BitCount(), l.bitCount);
        EXPECT_EQ(header.UsesPalette, l.colours != 0);
        EXPECT_EQ(header.DibHeader.bmiHeader.biClrUsed, l.colours);
        EXPECT_EQ(header.DibHeader.bmiHeader.biHeight, 3);  // bottom-up
        // Rows are padded to a multiple of four bytes. For example, 24 bits over 10 pixels gives
        // (240 + 31) / 32 * 4 = 32, and 1 bit gives (10 + 31) / 32 * 4 = 4.
        EXPECT_EQ(header.RowStride, (l.bitCount * 10 + 31) / 32 * 4);
        EXPECT_EQ(header.AlphaPlane != nullptr, l.alpha);
        EXPECT_EQ(header.ExtraPlane != nullptr, l.extra);
        EXPECT_EQ(header.PlanePalette != nullptr, l.colours != 0);
        EXPECT_EQ(image.PlaneCanvas().Handle(), header.PlaneDC);
        // Freshly prepared planes must start fully zeroed.
        for (size_t i = 0; i < header.ColorPlaneBytes(); ++i) ASSERT_EQ(header.ColorPlane[i], 0);
    }
}

TEST(Header, GreyPalettesFollowTheGammaMapAndTwoBitGreyStartsWithFourLevels)
{
    TPNGObject image;
    // Only the top grey level passes through this changed entry. The expectations below show
    // levels 85 and 170 keeping their own values, while level 255 becomes 200.
    image.GammaMap[255] = 200;
    TChunkIHDR& header = AddHeader(image, 1, 1, 2, 0);
    const RGBQUAD* table = header.DibHeader.bmiColors;
    EXPECT_EQ(table[1].rgbRed, 85);
    EXPECT_EQ(table[2].rgbGreen, 170);
    EXPECT_EQ(table[3].rgbBlue, 200);
    // A 2-bit image is held at 4 bits, so its colour table has 16 entries, and entries past the
    // four grey levels stay black.
    for (int i = 4; i < 16; ++i) EXPECT_EQ(table[i].rgbRed, 0) << i;
}

class HeaderGdi : public GdiLeakCheck {};

TEST_F(HeaderGdi, GreyPalettesExistForGreyBitDepthsOnly)
{
    TPNGObject image;
    TChunkIHDR& header = AddHeader(image, 1, 1, 8, 0);
    // Each pair is a grey depth and its palette size: 2^depth entries up to 8 bits, and 16 bits
    // also gives 256 entries.
    for (const auto& [depth, entries] :
         {std::pair{1, 2u}, {2, 4u}, {4, 16u}, {8, 256u}, {16, 256u}}) {
        HPALETTE palette = header.MakeGreyPalette(depth);
        EXPECT_EQ(GetPaletteEntryCount(palette), entries) << depth;
        // Each palette is deleted here so that the GDI object count checked by the fixture stays
        // balanced.
        DeleteObject(palette);
    }
    // Any depth outside 1, 2, 4, 8 and 16 raises the header error instead of producing a palette.
    for (int depth : {-1, 0, 3, 9, 10, 17, 32}) {
        EXPECT_THROW(header.MakeGreyPalette(depth), EPngInvalidIHDR) << depth;
    }
}

TEST(Header, RowAddressing)
{
    TPNGObject image;
    TChunkIHDR& header = AddHeader(image, 10, 2, 8, 6);
    // 10 RGBA pixels give 30 bytes of 24-bit colour, which is padded to 32.
    EXPECT_EQ(header.RowStride, 32);
    // The colour plane is stored bottom-up, so row y starts at (Height - 1 - y) * RowStride. With
    // a height of 2, row 0 begins one stride in.
    EXPECT_EQ(image.ImageRow(0), header.ColorPlane + 32);  // rows are bottom-up
    EXPECT_EQ(image.ImageRow(1), header.ColorPlane);
    // The alpha plane runs top-down at one unpadded byte per pixel, so row 1 starts at 10 and the
    // two rows fill 20 bytes.
    EXPECT_EQ(image.AlphaRow(0), header.AlphaPlane);
    EXPECT_EQ(image.AlphaRow(1), header.AlphaPlane + 10);
    EXPECT_EQ(header.AlphaPlaneBytes(), 20u);

    TPNGObject rgb;
    EXPECT_EQ(AddHeader(rgb, 1, 1, 8, 2).RowStride, 4);
    // An RGB image has neither an alpha plane nor an extra plane, so both row accessors return
    // null.
    EXPECT_EQ(rgb.AlphaRow(0), nullptr);
    EXPECT_EQ(rgb.ExtraRow(0), nullptr);

    TPNGObject bits;
    // 3 pixels at 1 bit use only 3 bits, but the row still takes one 4-byte unit.
    EXPECT_EQ(AddHeader(bits, 3, 1, 1, 0).RowStride, 4);

    TPNGObject wide;
    TChunkIHDR& wideHeader = AddHeader(wide, 2, 2, 16, 2);
    // The extra plane shares the colour plane's stride and its bottom-up order, so row 0 of a
    // 2-row image lies one stride in.
    EXPECT_EQ(wide.ExtraRow(0), wideHeader.ExtraPlane + wideHeader.RowStride);
}

struct HeaderCase {
    const char* name;
    Bytes data;
};

template <class Kind>
void ExpectHeaderRejected(const HeaderCase& c)
{
    TPNGObject image;
    // Builds a minimal file from the signature, the IHDR under test and IEND, with no image data.
    const Bytes file = PngBuilder().Signature().Chunk("IHDR", c.data).Iend().Data();
    EXPECT_THROW(ReadBytes(image, file), Kind) << c.name;
    // A header refused for its size is not kept, so no copy can make its planes.
    if constexpr (std::is_same_v<Kind, EPNGSizeExceeds>) {
        EXPECT_TRUE(image.IsEmpty()) << c.name;
    } else {
        ASSERT_TRUE(image.HasHeader()) << c.name;
        EXPECT_FALSE(image.HeaderChunk().HasPlanes()) << c.name;
    }
    // Whatever state the rejection leaves behind, the image must still be writable.
    EXPECT_NO_THROW(WriteBytes(image)) << c.name;
}

TEST(Header, RejectsWhatItCannotHoldBeforePreparingPlanes)
{
    Bytes twelve = IhdrData(1, 1, 8, 2);
    // Drops the interlace byte, leaving a 12-byte body, one byte short of a full header.
    twelve.pop_back();
    ExpectHeaderRejected<EPngInvalidIHDR>({"12 bytes", twelve});
    // 65535 is the largest accepted side, as the next test shows, so one more is refused as a size
    // error.
    ExpectHeaderRejected<EPNGSizeExceeds>({"width 65536", IhdrData(65536, 1, 8, 2)});
    ExpectHeaderRejected<EPNGSizeExceeds>({"height 65536", IhdrData(1, 65536, 8, 2)});
    // 0x80000000 is negative when read as a signed 32-bit value, and it is still refused as a size
    // error rather than accepted.
    ExpectHeaderRejected<EPNGSizeExceeds>({"width 0x80000000", IhdrData(0x80000000u, 1, 8, 2)});
    ExpectHeaderRejected<EPNGUnknownCompression>({"compression 1", IhdrData(1, 1, 8, 2, 1)});
    ExpectHeaderRejected<EPNGUnknownInterlace>({"interlace 2", IhdrData(1, 1, 8, 2, 0, 2)});
    // A zero width or height is an invalid header, not a size error.
    ExpectHeaderRejected<EPngInvalidIHDR>({"width 0", IhdrData(0, 1, 8, 2)});
    ExpectHeaderRejected<EPngInvalidIHDR>({"height 0", IhdrData(1, 0, 8, 2)});
    // Each pair is colour type, bit depth. None is a combination PNG permits, and colour types 1,
    // 5 and 7 do not exist at all.
    for (auto [colorType, bitDepth] :
         {std::pair{2, 4}, {3, 16}, {4, 1}, {6, 2}, {0, 3}, {1, 8}, {5, 8}, {7, 8}, {0, 32}})
        ExpectHeaderRejected<EPngInvalidIHDR>(
            {"forbidden format", IhdrData(1, 1, uint8_t(bitDepth), uint8_t(colorType))});
}

TEST(Header, AcceptsTheLargestSizeAndLongerData)
{
    TPNGObject image;
    Bytes fourteen = IhdrData(65535, 1, 1, 0);
    // A 14th byte after the standard 13 is ignored rather than refused.
    fourteen.push_back(0xEE);
    const Bytes file = PngBuilder()
                           .Signature()
                           .Chunk("IHDR", fourteen)
                           .Idat(ZeroRows(65535, 1, 1, 0))
                           .Iend()
                           .Data();
    ReadBytes(image, file);
    EXPECT_EQ(image.Width(), 65535);
    // 65535 pixels at 1 bit: (65535 + 31) / 32 = 2048 units of 4 bytes, giving 8192.
    EXPECT_EQ(image.HeaderChunk().RowStride, 8192);
}

TEST(Header, InterlaceModeComesFromTheFileAndIsWhatGetsWritten)
{
    TPNGObject image;
    ReadBytes(image, MakePng(1, 1, 8, 0, {0, 0}, 1));
    // The file's interlace method, passed as MakePng's last argument, lands in the image's
    // InterlaceMode.
    EXPECT_EQ(image.InterlaceMode, 1);
    image.InterlaceMode = 0;
    const auto chunks = ParseChunks(WriteBytes(image));
    // The written header takes the image's InterlaceMode, while the header chunk itself keeps the
    // method it was read with.
    EXPECT_EQ(chunks[0].data[12], 0);
    EXPECT_EQ(image.HeaderChunk().InterlaceMethod, 1);
}

TEST(Header, TwoBitImagesAreWrittenAsFourBitOnes)
{
    TPNGObject image;
    // The PLTE chunk of 12 bytes holds four entries. The IDAT holds a None filter byte and then
    // 0x1B, which packs the indices 0, 1, 2 and 3 at 2 bits each.
    ReadBytes(image, PngBuilder()
                         .Signature()
                         .Ihdr(4, 1, 2, 3)
                         .Chunk("PLTE", Bytes(12, 9))
                         .Idat({0, 0x1B})
                         .Iend()
                         .Data());
    const auto chunks = ParseChunks(WriteBytes(image));
    // Byte 8 of the written IHDR is the bit depth, and the header chunk now reports 4 as well.
    EXPECT_EQ(chunks[0].data[8], 4);
    EXPECT_EQ(image.HeaderChunk().BitDepth, 4);
}

TEST(Header, TwoBitGreyKeyIsScaledWithTheDepth)
{
    // The plane stores 5 x s for a 2-bit grey sample s, so a 4-bit file must
    // name level 5 x s as its transparent grey.
    TPNGObject image;
    // The tRNS body {0, 2} names grey sample 2 of a 2-bit image as transparent.
    ReadBytes(image, PngBuilder()
                         .Signature()
                         .Ihdr(4, 1, 2, 0)
                         .Chunk("tRNS", {0, 2})
                         .Idat({0, 0x1B})
                         .Iend()
                         .Data());
    const auto chunks = ParseChunks(WriteBytes(image));
    // The written key must come directly after IHDR, because the image has no palette.
    ASSERT_EQ(chunks[1].type, "tRNS");
    // 5 x 2 = 10 is the same grey at 4 bits.
    EXPECT_EQ(chunks[1].data, (Bytes{0, 10}));
    // At 8 bits, 2-bit sample 2 is 2 x 85 = 170.
    EXPECT_EQ(image.KeyColor(), RGB(170, 170, 170));
}

TEST(Header, CopyRequiresAHeaderAndCopiesEveryPlane)
{
    TPNGObject image;
    TChunkIHDR& source = AddHeader(image, 3, 2, 16, 6);
    // Markers go in every plane, including the low bytes of 16-bit alpha. With 3 x 2 pixels, alpha
    // index 5 is the last pixel, and extra index RowStride + 8 is the last byte of the second
    // stored row (3 pixels x 3 bytes).
    source.ColorPlane[0] = 1;
    source.AlphaPlane[5] = 2;
    source.ExtraPlane[source.RowStride + 8] = 3;
    source.AlphaLowPlane[4] = 4;

    TPNGObject other;
    TChunkIHDR copy(other);
    copy.CopyFrom(source);
    EXPECT_EQ(copy.Width, 3);
    EXPECT_EQ(copy.ColorType, 6);
    EXPECT_EQ(std::memcmp(copy.ColorPlane, source.ColorPlane, source.ColorPlaneBytes()), 0);
    EXPECT_EQ(copy.AlphaPlane[5], 2);
    EXPECT_EQ(copy.ExtraPlane[copy.RowStride + 8], 3);
    EXPECT_EQ(copy.AlphaLowPlane[4], 4);

    TChunkPLTE palette(image);
    // A chunk that is not a header cannot be a source for CopyFrom.
    EXPECT_THROW(copy.CopyFrom(palette), EPngError);
}

TEST(Header, CopyBringsTheColourTableAndPaletteEntries)
{
    TPNGObject image;
    // The six PLTE bytes give two entries, (10, 20, 30) and (40, 50, 60).
    ReadBytes(image, PngBuilder()
                         .Signature()
                         .Ihdr(1, 1, 8, 3)
                         .Chunk("PLTE", {10, 20, 30, 40, 50, 60})
                         .Idat({0, 1})
                         .Iend()
                         .Data());
    TPNGObject copy;
    copy.CopyFrom(&image);
    // The copy owns a palette handle of its own, with the same two entries.
    EXPECT_EQ(GetPaletteEntryCount(copy.PaletteHandle()), 2u);
    const RGBQUAD& entry = copy.HeaderChunk().DibHeader.bmiColors[1];
    EXPECT_EQ(entry.rgbRed, 40);
    EXPECT_EQ(entry.rgbBlue, 60);
    EXPECT_EQ(copy.ChunkList().FindChunk<TChunkPLTE>()->EntryCount, 2);
}

TEST_F(HeaderGdi, CopyOfItselfChangesNothing)
{
    TPNGObject image;
    ReadBytes(image, PngBuilder()
                         .Signature()
                         .Ihdr(2, 1, 8, 3)
                         .Chunk("PLTE", {10, 20, 30, 40, 50, 60})
                         .Idat({0, 1, 0})
                         .Iend()
                         .Data());
    // The GDI object count is taken before the self-copy so that any object made and not freed
    // would show.
    const int before = GdiLiveObjectCount();
    TChunkIHDR& header = image.HeaderChunk();
    header.CopyFrom(header);
    // The IDAT row holds a None filter byte and then indices 1 and 0, so pixel 0 shows the second
    // entry and pixel 1 the first.
    EXPECT_EQ(image.ReadPixel(0, 0), RGB(40, 50, 60));
    EXPECT_EQ(image.ReadPixel(1, 0), RGB(10, 20, 30));
    EXPECT_EQ(GetPaletteEntryCount(image.PaletteHandle()), 2u);
    EXPECT_EQ(GdiLiveObjectCount(), before);
}

TEST_F(HeaderGdi, CopyTakesNoPlaneBytesThatTheFieldsDoNotDescribe)
{
    // Fields changed after the planes were made would have the copy read
    // far past the source's planes.
    struct Case {
        const char* what;
        uint8_t bitDepth, colorType;
        void (*change)(TChunkIHDR&);
    };
    const Case cases[] = {
        {"taller rgb", 8, 2, [](TChunkIHDR& h) { h.Height = 4000; }},
        {"wider rgba", 8, 6, [](TChunkIHDR& h) { h.Width = 4000; }},
        {"taller grey 16", 16, 0, [](TChunkIHDR& h) { h.Height = 4000; }},
        {"deeper grey", 1, 0, [](TChunkIHDR& h) { h.BitDepth = 8; }},
    };
    for (const Case& c : cases) {
        TPNGObject image;
        TChunkIHDR& source = AddHeader(image, 1, 1, c.bitDepth, c.colorType);
        // Markers are placed in each plane that exists, so that any source byte reaching the copy
        // would show.
        source.ColorPlane[0] = 0x80;
        if (source.AlphaPlane != nullptr) source.AlphaPlane[0] = 7;
        if (source.ExtraPlane != nullptr) source.ExtraPlane[0] = 7;
        // Changes the fields after the planes were made, so the source's planes no longer match
        // its own fields.
        c.change(source);

        TPNGObject other;
        TChunkIHDR copy(other);
        // The copy takes the changed fields but must not read source planes that are smaller than
        // those fields describe.
        copy.CopyFrom(source);
        EXPECT_EQ(copy.Width, source.Width) << c.what;
        EXPECT_EQ(copy.Height, source.Height) << c.what;
        // The copy's planes must be sized from its own fields.
        ASSERT_TRUE(copy.ColorPlaneMatchesFields()) << c.what;
        const auto zero = [](const uint8_t* plane, size_t bytes) {
            return plane == nullptr ||
                   std::all_of(plane, plane + bytes, [](uint8_t b) { return b == 0; });
        };
        // Every plane of the copy must be zero; not even the markers in the source's first bytes
        // may carry over.
        EXPECT_TRUE(zero(copy.ColorPlane, copy.ColorPlaneBytes())) << c.what;
        EXPECT_TRUE(zero(copy.AlphaPlane, copy.AlphaPlaneBytes())) << c.what;
        // The extra plane has the colour plane's size, so ColorPlaneBytes bounds it too.
        EXPECT_TRUE(zero(copy.ExtraPlane, copy.ColorPlaneBytes())) << c.what;
    }
}

TEST(Header, PreparingPlanesOfTheSameSizeReusesTheirMemory)
{
    TPNGObject image;
    TChunkIHDR& header = AddHeader(image, 64, 64, 8, 6);
    uint8_t* colour = header.ColorPlane;
    uint8_t* alpha = header.AlphaPlane;
    colour[5] = 7;
    alpha[5] = 7;
    const int liveObjects = GdiLiveObjectCount();
    // A second PreparePlanes at the same size keeps both blocks of memory but clears them.
    header.PreparePlanes();
    EXPECT_EQ(header.ColorPlane, colour);
    EXPECT_EQ(header.AlphaPlane, alpha);
    EXPECT_EQ(colour[5], 0);
    EXPECT_EQ(alpha[5], 0);
    EXPECT_EQ(GdiLiveObjectCount(), liveObjects);

    header.Width = 65;
    // A new width means new planes. The old GDI objects are released as the new ones are made, so
    // the count stays the same.
    header.PreparePlanes();
    EXPECT_EQ(header.DibHeader.bmiHeader.biWidth, 65);
    EXPECT_EQ(GdiLiveObjectCount(), liveObjects);
}

TEST(Header, CopyingOrReadingAnImageOfTheSameSizeAgainReusesThePlanes)
{
    const Bytes file = MakePng(40, 30, 8, 6, ZeroRows(40, 30, 8, 6));
    TPNGObject source;
    ReadBytes(source, file);
    // Row 3 of the source is marked, and then the same place is cleared in the copy, so only a
    // real second copy can bring the marker back.
    source.ImageRow(3)[4] = 99;
    TPNGObject working;
    working.CopyFrom(&source);
    uint8_t* colour = working.HeaderChunk().ColorPlane;
    uint8_t* alpha = working.HeaderChunk().AlphaPlane;
    working.ImageRow(3)[4] = 0;
    const int liveObjects = GdiLiveObjectCount();

    working.CopyFrom(&source);
    EXPECT_EQ(working.HeaderChunk().ColorPlane, colour);
    EXPECT_EQ(working.HeaderChunk().AlphaPlane, alpha);
    EXPECT_EQ(working.ImageRow(3)[4], 99);
    EXPECT_EQ(GdiLiveObjectCount(), liveObjects);

    // Reading again reuses the planes and clears them, so the copied marker is gone.
    ReadBytes(working, file);
    EXPECT_EQ(working.HeaderChunk().ColorPlane, colour);
    EXPECT_EQ(working.ImageRow(3)[4], 0);
    EXPECT_EQ(GdiLiveObjectCount(), liveObjects);

    // Planes of another size are released, not kept aside.
    ReadBytes(working, MakePng(2, 2, 8, 6, ZeroRows(2, 2, 8, 6)));
    // Reading a smaller image must not leave the larger planes held anywhere alongside the new
    // ones.
    EXPECT_LT(GdiLiveObjectCount(), liveObjects + 1);
}

TEST(Header, ReusedPlanesKeepNothingOfTheEarlierImage)
{
    // 5 rows, each of one filter byte and 4 RGBA pixels: 17 bytes per row, all 0xFF apart from the
    // filter bytes.
    Bytes white(5 * (1 + 4 * 4), 0xFF);
    for (size_t row = 0; row < 5; ++row) white[row * 17] = 0;  // filter None
    const Bytes full = MakePng(4, 5, 8, 6, white);
    auto allZero = [](const TPNGObject& image) {
        const TChunkIHDR& header = image.HeaderChunk();
        for (size_t i = 0; i < header.ColorPlaneBytes(); ++i)
            if (header.ColorPlane[i] != 0) return false;
        for (size_t i = 0; i < header.AlphaPlaneBytes(); ++i)
            if (header.AlphaPlane[i] != 0) return false;
        return true;
    };

    TPNGObject image;
    ReadBytes(image, full);
    // The same geometry without image data: planes all zero.
    EXPECT_THROW(ReadBytes(image, PngBuilder().Signature().Ihdr(4, 5, 8, 6).Iend().Data()),
                 EPNGNoImageData);
    EXPECT_TRUE(allZero(image));

    // A file cut off after two rows of stored (level 0) image data, behind
    // 7 bytes of zlib and block header: the rows below are zero.
    ReadBytes(image, full);
    // The declared length of 1000 runs past the end of the stream, so the read ends in a CRC error
    // after decoding what is there.
    Bytes truncated = PngBuilder().Signature().Ihdr(4, 5, 8, 6).Raw(BigEndian32(1000)).Data();
    const Bytes idat = ZlibCompress(white, 0);
    truncated.insert(truncated.end(), {'I', 'D', 'A', 'T'});
    // Keeps the 7 bytes of zlib and block header plus 2 x 17 bytes, which is exactly two
    // scanlines.
    truncated.insert(truncated.end(), idat.begin(), idat.begin() + 7 + 2 * 17);
    EXPECT_THROW(ReadBytes(image, truncated), EPngInvalidCRC);
    // The two rows that arrived are white in both colour and alpha, and every later row must be
    // cleared rather than left from the first read.
    EXPECT_EQ(image.ImageRow(1)[0], 0xFF);
    EXPECT_EQ(image.AlphaRow(1)[3], 0xFF);
    for (int32_t y = 2; y < 5; ++y) {
        EXPECT_EQ(image.ImageRow(y)[0], 0) << y;
        EXPECT_EQ(image.AlphaRow(y)[0], 0) << y;
    }
    // A complete all-zero image read into reused planes must leave no earlier byte behind.
    ReadBytes(image, MakePng(4, 5, 8, 6, Bytes(5 * 17, 0)));
    EXPECT_TRUE(allZero(image));
}

long MinorPageFaults()
{
    rusage usage{};
    // ru_minflt counts the process's minor page faults, which serves here as a measure of fresh
    // pages touched.
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// A small file that claims a huge image: its planes must cost what it holds,
// also when they are reused. Reading it again fills its rows from the
// stream and clears the rest as fresh memory would be, without touching them.
TEST(Header, ReadingAgainCostsNoMoreThanFreshPlanes)
{
    // Each file claims 16000 x 16000 RGB but holds only `rows` scanlines of 48000 bytes, each of a
    // None filter byte and then the given sample value.
    auto claimingFile = [](int rows, uint8_t sample) {
        Bytes scanlines;
        for (int y = 0; y < rows; ++y) {
            scanlines.push_back(0);
            scanlines.insert(scanlines.end(), 16000 * 3, sample);
        }
        return MakePng(16000, 16000, 8, 2, scanlines);
    };
    const Bytes earlier = claimingFile(3, 0x80), later = claimingFile(1, 0x40);
    // The single-row file compresses to under 400 bytes, yet it claims planes of hundreds of
    // megabytes.
    ASSERT_LT(later.size(), 400u);
    TPNGObject image;
    long faults = MinorPageFaults();
    EXPECT_THROW(ReadBytes(image, earlier), EPNGMissingMultipleIDAT);
    const long firstRead = MinorPageFaults() - faults;
    // Index 47999 is the last byte of a 48000-byte row.
    EXPECT_EQ(image.ImageRow(2)[47999], 0x80);

    faults = MinorPageFaults();
    EXPECT_THROW(ReadBytes(image, later), EPNGMissingMultipleIDAT);
    const long secondRead = MinorPageFaults() - faults;
    // Clearing the reused planes may touch at most 256 more pages than the first read did.
    EXPECT_LE(secondRead, firstRead + 256) << "first read: " << firstRead;
    EXPECT_EQ(image.ImageRow(0)[0], 0x40);
    // Rows 1 and 2 held the earlier file's data and row 15999 was never written. All of them must
    // read as zero.
    for (int32_t y : {1, 2, 15999}) {
        EXPECT_EQ(image.ImageRow(y)[0], 0) << y;
        EXPECT_EQ(image.ImageRow(y)[47999], 0) << y;
    }
}

// The tool copies its image into the working one on every slider step and
// drops the copy's alpha plane: the next copy reuses all plane memory, the
// dropped alpha plane included, and touches no fresh page. (Planes this large
// would come as fresh pages from the allocator.)
TEST(Header, CopyingAgainReusesThePlanesAndADroppedAlphaPlane)
{
    TPNGObject source;
    // At 6000 x 6000, each plane runs to tens of megabytes.
    AddHeader(source, 6000, 6000, 8, 6);
    source.AlphaRow(5999)[5999] = 77;
    TPNGObject working;
    working.CopyFrom(&source);
    working.DropTransparency();
    // DropTransparency leaves the working image without an alpha plane.
    EXPECT_EQ(working.HeaderChunk().AlphaPlane, nullptr);
    const int liveObjects = GdiLiveObjectCount();

    const long faults = MinorPageFaults();
    working.CopyFrom(&source);
    // Fewer than 64 new pages: the copy must bring back the dropped alpha memory rather than
    // allocate fresh pages.
    EXPECT_LT(MinorPageFaults() - faults, 64);
    EXPECT_EQ(working.AlphaRow(5999)[5999], 77);
    EXPECT_EQ(GdiLiveObjectCount(), liveObjects);
}

// The low bytes of 16-bit alpha live and go with the alpha plane: dropped
// with it, taken back by the next copy, absent from 8-bit alpha, and kept by
// a resize that makes new pixels opaque (0xFFFF).
TEST(Header, LowBytesOfSixteenBitAlphaFollowTheAlphaPlane)
{
    TPNGObject source;
    AddHeader(source, 3, 2, 16, 4);
    // Colour type 4 at 16 bits keeps the low byte of each alpha sample in its own plane.
    source.AlphaLowRow(1)[2] = 0xED;
    TPNGObject working;
    working.CopyFrom(&source);
    EXPECT_EQ(working.AlphaLowRow(1)[2], 0xED);
    working.DropTransparency();
    EXPECT_EQ(working.HeaderChunk().AlphaLowPlane, nullptr);
    EXPECT_EQ(working.AlphaLowRow(0), nullptr);
    working.CopyFrom(&source);
    EXPECT_EQ(working.AlphaLowRow(1)[2], 0xED);

    TPNGObject eightBit;
    AddHeader(eightBit, 3, 2, 8, 4);
    working.CopyFrom(&eightBit);
    // An 8-bit alpha source leaves the copy with no low-byte plane.
    EXPECT_EQ(working.HeaderChunk().AlphaLowPlane, nullptr);

    source.ChangeSize(4, 2);
    EXPECT_EQ(source.AlphaLowRow(1)[2], 0xED);
    // The pixel added by widening to 4 gets a low byte of 0xFF, so its alpha is 0xFFFF.
    EXPECT_EQ(source.AlphaLowRow(1)[3], 0xFF);
}

// The view copies opaque previews and, on a mouse-up, the image with its
// alpha: a copy whose colour planes fit keeps them whatever alpha or low-byte
// planes the new image has or lacks.
TEST(Header, ACopyKeepsAFittingColourPlaneWhateverItsAlphaAndLowBytes)
{
    TPNGObject opaque, withAlpha, deep;
    AddHeader(opaque, 64, 64, 8, 2);
    AddHeader(withAlpha, 64, 64, 8, 6);
    AddHeader(deep, 64, 64, 16, 2);
    withAlpha.AlphaRow(63)[63] = 77;
    // The 16-bit RGB source has an extra plane but no alpha plane.
    deep.ExtraRow(63)[0] = 99;
    const int liveObjects = GdiLiveObjectCount();
    {
        TPNGObject view;
        view.CopyFrom(&opaque);
        const uint8_t* colour = view.HeaderChunk().ColorPlane;
        view.CopyFrom(&withAlpha);
        // The colour planes of 8-bit RGB, RGBA and 16-bit RGB at 64 x 64 all fit the same memory,
        // so the pointer stays the same.
        EXPECT_EQ(view.HeaderChunk().ColorPlane, colour);
        EXPECT_EQ(view.AlphaRow(63)[63], 77);
        view.CopyFrom(&deep);
        EXPECT_EQ(view.HeaderChunk().ColorPlane, colour);
        EXPECT_EQ(view.AlphaRow(0), nullptr);
        EXPECT_EQ(view.ExtraRow(63)[0], 99);
        view.CopyFrom(&opaque);
        EXPECT_EQ(view.HeaderChunk().ColorPlane, colour);
        EXPECT_EQ(view.HeaderChunk().ExtraPlane, nullptr);
    }
    // Once the view goes out of scope, every GDI object it took is released.
    EXPECT_EQ(GdiLiveObjectCount(), liveObjects);
}

TEST(Header, FreeingAnImageReleasesEveryGdiObject)
{
    const int before = GdiLiveObjectCount();
    {
        TPNGObject image;
        AddHeader(image, 5, 5, 4, 0);
        TPNGObject copy;
        copy.CopyFrom(&image);
        // Both the image and its copy hold GDI objects while they are alive.
        EXPECT_GT(GdiLiveObjectCount(), before);
    }
    EXPECT_EQ(GdiLiveObjectCount(), before);
}

// Every memory request of preparing three planes refused in turn: each
// shortage raises the out-of-memory error and leaves no plane behind.
// (Planes of a size the machine cannot give are refused the same way; a
// claim that large would be touched in full under valgrind.)
TEST(Header, PlanesThatCannotBeHadRaiseOutOfMemoryAndLeaveNoPlanes)
{
    // Refusing allocations needs the test build's own operator new, so the test is skipped without
    // it.
    if (!CanFailAllocations()) GTEST_SKIP() << "operator new is not this program's own here";
    const int liveObjects = GdiLiveObjectCount();
    // Each pass refuses one more allocation request than the last, until a pass completes
    // PreparePlanes with no refusal.
    for (int64_t request = 0;; ++request) {
        TPNGObject image;
        auto* header = new TChunkIHDR(image);
        image.ChunkList().Append(header);
        header->Width = 5;
        header->Height = 3;
        header->BitDepth = 16;
        header->ColorType = 6;
        // The allocation failure is armed only around PreparePlanes, so building the header is not
        // affected.
        FailAllocationAfter(request);
        try {
            header->PreparePlanes();
        } catch (const EOutOfMemory&) {
            EXPECT_FALSE(header->HasPlanes()) << request;
            EXPECT_EQ(header->AlphaPlane, nullptr) << request;
            EXPECT_EQ(header->ExtraPlane, nullptr) << request;
        }
        // A false result means no request was refused, so every allocation of PreparePlanes has
        // now been tried.
        const bool failed = StopFailingAllocations();
        EXPECT_NO_THROW(WriteBytes(image)) << request;
        if (!failed) break;
    }
    EXPECT_EQ(GdiLiveObjectCount(), liveObjects);
}

}  // namespace
}  // namespace draxl::test
