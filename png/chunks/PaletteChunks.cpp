#include "png/chunks/PaletteChunks.h"

#include <algorithm>
#include <cstring>

#include "png/ChunkIHDR.h"
#include "png/PngObject.h"
#include "png/codec/ByteOrder.h"

namespace draxl {

DRAXL_DEFINE_CHUNK_CLASS(TChunkPLTE, "PLTE")
DRAXL_DEFINE_CHUNK_CLASS(TChunktRNS, "tRNS")

namespace {

constexpr int32_t kMaxEntries = 256;

COLORREF ColourOfEntry(uint32_t entry)
{
    return RGB(static_cast<uint8_t>(entry >> 16), static_cast<uint8_t>(entry >> 8),
               static_cast<uint8_t>(entry));
}

// The sample of the bit depth that stands for an 8-bit level, as the planes
// hold it: 16-bit samples repeat the level in their low byte, grey samples of
// fewer bits are the nearest of their levels.
uint16_t SampleOfLevel(uint8_t level, uint8_t bitDepth)
{
    if (bitDepth == 16) return static_cast<uint16_t>(level * 257);
    if (bitDepth == 1 || bitDepth == 2 || bitDepth == 4)
        return static_cast<uint16_t>(MulDiv(level, (1 << bitDepth) - 1, 255));
    return level;
}

}  // namespace

// --- PLTE ----------------------------------------------------------------------

bool TChunkPLTE::ReadBody(TStream& stream, const ChunkKind& kind, int32_t length)
{
    const bool result = TChunk::ReadBody(stream, kind, length);
    if (length % 3 != 0 || length / 3 > kMaxEntries)
        Owner().ReportFailure<EPNGInvalidPalette>(PngMessage::InvalidPalette);
    const int32_t entryCount = length / 3;
    const auto& gamma = Owner().GammaMap;
    PALETTEENTRY entries[kMaxEntries] = {};
    for (int32_t i = 0; i < entryCount; ++i) {
        const uint8_t* rgb = Body() + 3 * i;
        entries[i] = {gamma[rgb[0]], gamma[rgb[1]], gamma[rgb[2]], 0};
    }
    HPALETTE palette = CreatePalette({entries, static_cast<size_t>(entryCount)});
    if (palette == nullptr) throw EOutOfMemory();
    Owner().SetPaletteHandle(palette);
    // Every entry read is kept, also those the pixels of a low bit depth
    // cannot name.
    EntryCount = entryCount;
    return result;
}

// The bytes follow the palette as it is now, through the inverse gamma map.
// A truecolour image's suggested palette is no colour table of its planes:
// its bytes go back as they were read.
bool TChunkPLTE::WriteChunk(TStream& stream)
{
    TChunkIHDR& header = Owner().HeaderChunk();
    if (!header.UsesPalette) return TChunk::WriteChunk(stream);
    if (EntryCount == 0) EntryCount = static_cast<int32_t>(header.DibHeader.bmiHeader.biClrUsed);
    EntryCount = std::clamp(EntryCount, 0, kMaxEntries);
    ResizeBody(3 * EntryCount);
    PALETTEENTRY entries[kMaxEntries] = {};
    GetPaletteEntries(header.PlanePalette, 0, kMaxEntries, entries);
    const auto& inverse = Owner().InverseGammaMap;
    for (int32_t i = 0; i < EntryCount; ++i) {
        uint8_t* rgb = Body() + 3 * i;
        rgb[0] = inverse[entries[i].peRed];
        rgb[1] = inverse[entries[i].peGreen];
        rgb[2] = inverse[entries[i].peBlue];
    }
    return TChunk::WriteChunk(stream);
}

void TChunkPLTE::CopyFrom(const TChunk& source)
{
    auto* palette = dynamic_cast<const TChunkPLTE*>(&source);
    if (palette == nullptr) Owner().ReportFailure<EPngError>(PngMessage::ChunksNotCompatible);
    EntryCount = palette->EntryCount;
    TChunk::CopyFrom(source);  // the body is all a suggested palette has
}

uint32_t TChunkPLTE::PaletteEntry(uint8_t index) const
{
    if (index > EntryCount - 1) Owner().ReportFailure<EPngError>(PngMessage::NoSuchPaletteEntry);
    const RGBQUAD& entry = Owner().HeaderChunk().DibHeader.bmiColors[index];
    return entry.rgbBlue | (entry.rgbGreen << 8) | (uint32_t{entry.rgbRed} << 16);
}

// --- tRNS ----------------------------------------------------------------------

bool TChunktRNS::ReadBody(TStream& stream, const ChunkKind& kind, int32_t length)
{
    const bool result = TChunk::ReadBody(stream, kind, length);
    if (length > kMaxEntries) Owner().ReportFailure<EPNGInvalidPalette>(PngMessage::InvalidPalette);
    AlphaTable.fill(255);
    std::memcpy(AlphaTable.data(), Body(), static_cast<size_t>(length));
    const TChunkIHDR* header = OwnerHeader();
    const uint8_t colorType = header != nullptr ? header->ColorType : 0xFF;
    if (colorType == 0 || colorType == 2) {
        BinaryAlpha = true;
    } else if (colorType == 3) {
        const auto translucent = std::count_if(AlphaTable.begin(), AlphaTable.begin() + length,
                                               [](uint8_t alpha) { return alpha != 255; });
        BinaryAlpha = translucent == 1;
    }
    return result;
}

bool TChunktRNS::WriteChunk(TStream& stream)
{
    if (BodySize() <= kMaxEntries)
        std::memcpy(Body(), AlphaTable.data(), static_cast<size_t>(BodySize()));
    return TChunk::WriteChunk(stream);
}

void TChunktRNS::CopyFrom(const TChunk& source)
{
    if (auto* transparency = dynamic_cast<const TChunktRNS*>(&source)) {
        AlphaTable = transparency->AlphaTable;
        BinaryAlpha = transparency->BinaryAlpha;
    }
    TChunk::CopyFrom(source);
}

// The planes hold the high byte of 16-bit samples and 4-bit levels (5 x s)
// for 2-bit grey samples, so the key is looked up the way it is stored.
COLORREF TChunktRNS::KeyColor() const
{
    const TChunkIHDR* header = OwnerHeader();
    if (header == nullptr) return 0;
    const bool wide = header->BitDepth == 16;
    switch (header->ColorType) {
        case 0: {
            uint8_t level = wide ? AlphaTable[0] : AlphaTable[1];
            if (header->BitDepth == 2) level = static_cast<uint8_t>(5 * (AlphaTable[1] & 3));
            const uint8_t grey = header->DibHeader.bmiColors[level].rgbRed;
            return RGB(grey, grey, grey);
        }
        case 2: {
            const auto& gamma = Owner().GammaMap;
            const int low = wide ? 0 : 1;
            return RGB(gamma[AlphaTable[low]], gamma[AlphaTable[low + 2]],
                       gamma[AlphaTable[low + 4]]);
        }
        case 3: {
            const auto* palette = Owner().ChunkList().FindChunk<TChunkPLTE>();
            const int32_t count = std::min(BodySize(), kMaxEntries);
            for (int32_t i = 0; i < count; ++i) {
                if (AlphaTable[i] != 0) continue;
                if (palette == nullptr)
                    Owner().ReportFailure<EPngError>(PngMessage::NoSuchPaletteEntry);
                return ColourOfEntry(palette->PaletteEntry(static_cast<uint8_t>(i)));
            }
            return 0;
        }
        default:
            return 0;
    }
}

void TChunktRNS::SetKeyColor(COLORREF colour)
{
    AlphaTable.fill(0);
    BinaryAlpha = true;
    const TChunkIHDR* header = OwnerHeader();
    const uint8_t colorType = header != nullptr ? header->ColorType : 0xFF;
    if (colorType == 0) {
        ResizeBody(2);
        StoreBigEndian16(AlphaTable.data(), SampleOfLevel(GetRValue(colour), header->BitDepth));
    } else if (colorType == 2) {
        ResizeBody(6);
        const uint8_t levels[3] = {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
        for (int i = 0; i < 3; ++i)
            StoreBigEndian16(AlphaTable.data() + 2 * i, SampleOfLevel(levels[i], header->BitDepth));
    } else if (colorType == 3) {
        const auto* palette = Owner().ChunkList().FindChunk<TChunkPLTE>();
        const int32_t count = std::min(palette != nullptr ? palette->EntryCount : 0, kMaxEntries);
        for (int32_t k = 0; k < count; ++k) {
            const RGBQUAD& entry = header->DibHeader.bmiColors[k];
            if (RGB(entry.rgbRed, entry.rgbGreen, entry.rgbBlue) != (colour & 0xFFFFFF)) continue;
            std::fill_n(AlphaTable.begin(), k, 255);
            ResizeBody(k + 1);
            return;
        }
        // No entry has that colour: every entry stays opaque.
        AlphaTable.fill(255);
        BinaryAlpha = false;
        ResizeBody(1);
    }
}

// --- image-level palette and transparency ----------------------------------

draxl::TransparencyKind TPNGObject::TransparencyKind() const
{
    const TChunkIHDR& header = HeaderChunk();
    const auto* transparency = chunkList_.FindChunk<TChunktRNS>();
    switch (header.ColorType) {
        case 0:
        case 2:
            return transparency ? draxl::TransparencyKind::Binary : draxl::TransparencyKind::None;
        case 3:
            if (transparency == nullptr) return draxl::TransparencyKind::None;
            return transparency->BinaryAlpha ? draxl::TransparencyKind::Binary
                                             : draxl::TransparencyKind::Partial;
        case 4:
        case 6:
            return draxl::TransparencyKind::Partial;
        default:
            return draxl::TransparencyKind::None;
    }
}

// The palette chunk stands for the entries installed, as far as the plane's
// fields can name them, so the file holds the palette that is shown.
void TPNGObject::MatchPaletteChunk(const TChunkIHDR& header)
{
    auto* palette = chunkList_.FindChunk<TChunkPLTE>();
    if (palette == nullptr) return;
    palette->EntryCount = std::min(static_cast<int32_t>(header.DibHeader.bmiHeader.biClrUsed),
                                   int32_t{1} << header.BitCount());
}

COLORREF TPNGObject::KeyColor() const
{
    const auto* transparency = chunkList_.FindChunk<TChunktRNS>();
    return transparency ? transparency->KeyColor() : 0;
}

// Like the width and height, an image without header answers "none".
bool TPNGObject::IsTransparent() const
{
    return HasHeader() && TransparencyKind() != draxl::TransparencyKind::None;
}

HPALETTE TPNGObject::PaletteHandle() const
{
    return HasHeader() ? HeaderChunk().PlanePalette : nullptr;
}

void TPNGObject::SetPaletteHandle(HPALETTE palette)
{
    ApplyPaletteHandle(palette, true);
}

// The image owns the palette from now on; an image without a colour table
// has no use for it and releases it at once. A null handle is ignored: the
// palette in use could not be replaced by nothing.
void TPNGObject::ApplyPaletteHandle(HPALETTE palette, bool copyEntries)
{
    if (palette == nullptr) return;
    TChunkIHDR& header = HeaderChunk();
    if (!header.UsesPalette) {
        if (palette != header.PlanePalette) DeleteObject(palette);
        return;
    }
    if (copyEntries) {
        header.CopyPaletteToDib(palette);
        MatchPaletteChunk(header);
    }
    if (palette == header.PlanePalette) return;
    SelectPalette(header.PlaneDC, palette, false);
    RealizePalette(header.PlaneDC);
    DeleteObject(header.PlanePalette);
    header.PlanePalette = palette;
}

}  // namespace draxl
