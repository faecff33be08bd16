#include "png/ChunkIHDR.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "platform/Exception.h"
#include "png/PngObject.h"
#include "png/chunks/PaletteChunks.h"
#include "png/codec/ByteOrder.h"

namespace draxl {

DRAXL_DEFINE_CHUNK_CLASS(TChunkIHDR, "IHDR")

std::string PlaneLimitDetail(uint64_t needed, uint64_t limit)
{
    return DescribeBytes(needed) + ", more than the limit of " + DescribeBytes(limit) + ".";
}

namespace {

// A 16-bit big-endian grey sample of a 2-bit image as a 4-bit one.
void WidenTwoBitSample(uint8_t* sample)
{
    if (sample[0] == 0 && sample[1] <= 3) sample[1] = static_cast<uint8_t>(sample[1] * 5);
}

// A plane the source lacks is copied as zeros.
void CopyPlane(uint8_t* to, const uint8_t* from, size_t bytes)
{
    if (to == nullptr) return;
    if (from != nullptr)
        std::memcpy(to, from, bytes);
    else
        std::memset(to, 0, bytes);
}

}  // namespace

bool IsValidPngFormat(uint8_t colorType, uint8_t bitDepth)
{
    switch (colorType) {
        case 0:
            return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 ||
                   bitDepth == 16;
        case 3:
            return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
        case 2:
        case 4:
        case 6:
            return bitDepth == 8 || bitDepth == 16;
        default:
            return false;
    }
}

PlaneSet::~PlaneSet()
{
    DeleteDC(dc);
    DeleteObject(bitmap);
    DeleteObject(palette);
    std::free(alpha);
    std::free(alphaLow);
    std::free(extra);
}

uint16_t PlaneBitCount(uint8_t colorType, uint8_t bitDepth)
{
    if (!IsValidPngFormat(colorType, bitDepth)) return 0;
    if (colorType == 2 || colorType == 6) return 24;
    if (bitDepth == 2) return 4;
    return bitDepth == 16 ? 8 : bitDepth;
}

bool TChunkIHDR::ColorPlaneMatchesFields() const
{
    const uint16_t bitCount = PlaneBitCount(ColorType, BitDepth);
    const BITMAPINFOHEADER& info = DibHeader.bmiHeader;
    return HasPlanes() && bitCount != 0 && PlaneBitmap != nullptr &&
           PlaneBitmap->bits == ColorPlane && !PlaneBitmap->topDown &&
           PlaneBitmap->width == Width && PlaneBitmap->height == Height &&
           PlaneBitmap->bitCount == bitCount && PlaneBitmap->stride == RowStride &&
           info.biWidth == Width && info.biHeight == Height && info.biBitCount == bitCount;
}

TChunkIHDR::TChunkIHDR(TPNGObject& owner) : TChunk(owner, Class.kindName) {}

TChunkIHDR::~TChunkIHDR()
{
    FreePlanes();
}

bool TChunkIHDR::ReadBody(TStream& stream, const ChunkKind& kind, int32_t length)
{
    const bool result = TChunk::ReadBody(stream, kind, length);
    if (BodySize() < 13) Owner().ReportFailure<EPngInvalidIHDR>(PngMessage::InvalidIHDR);
    const uint8_t* body = Body();
    Width = static_cast<int32_t>(LoadBigEndian32(body));
    Height = static_cast<int32_t>(LoadBigEndian32(body + 4));
    BitDepth = body[8];
    ColorType = body[9];
    CompressionMethod = body[10];
    FilterMethod = body[11];
    InterlaceMethod = body[12];
    ValidateFields();
    Owner().InterlaceMode = InterlaceMethod;
    if (!IsImageHeader()) return result;
    ClaimPlanes();
    PreparePlanes(false);
    return result;
}

void TChunkIHDR::ValidateFields()
{
    if (static_cast<uint32_t>(Width) > kMaxImageDimension ||
        static_cast<uint32_t>(Height) > kMaxImageDimension)
        Owner().ReportFailure<EPNGSizeExceeds>(PngMessage::SizeExceeds);
    if (CompressionMethod != 0)
        Owner().ReportFailure<EPNGUnknownCompression>(PngMessage::UnknownCompression);
    if (InterlaceMethod > 1)
        Owner().ReportFailure<EPNGUnknownInterlace>(PngMessage::UnknownInterlace);
    // Formats PNG forbids and empty images have no plane layout or no rows.
    if (!IsValidPngFormat(ColorType, BitDepth) || Width == 0 || Height == 0)
        Owner().ReportFailure<EPngInvalidIHDR>(PngMessage::InvalidIHDR);
}

uint64_t TChunkIHDR::PlaneBytesNeeded() const
{
    const uint16_t bitCount = PlaneBitCount(ColorType, BitDepth);
    if (bitCount == 0 || Width <= 0 || Height <= 0) return 0;
    const int64_t stride = DibStride(Width, bitCount);
    if (stride < 0) return UINT64_MAX;  // rows no plane can have
    const uint64_t colour = uint64_t(stride) * uint64_t(Height);
    uint64_t bytes = colour;
    if (BitDepth == 16) bytes += colour;
    const uint64_t alpha = uint64_t(Width) * uint64_t(Height);
    if (HasAlpha()) bytes += alpha;
    if (HasAlphaLow()) bytes += alpha;
    return bytes;
}

// Only the first chunk is the image's header: every pixel operation goes
// through it. A further header of a damaged file gets no planes, or each one
// would take another set of them. A header not in the list (yet) is one.
// Reading and copying look at the chunk they just appended: the search runs
// from the end.
bool TChunkIHDR::IsImageHeader() const
{
    const TPNGList& chunks = Owner().ChunkList();
    for (int32_t i = chunks.ItemCount() - 1; i >= 1; --i)
        if (chunks.Items(i) == this) return false;
    return true;
}

// A file of a few bytes may claim gigabytes of planes; the claim is refused
// here, before the planes exist and rows are decoded into them. The owner's
// hook then learns what they will take, and may wait for that memory.
void TChunkIHDR::ClaimPlanes() const
{
    const uint64_t needed = PlaneBytesNeeded();
    const uint64_t limit = Owner().MaxPlaneBytes;
    if (needed > limit)
        Owner().ReportFailure<EPNGSizeExceeds>(PngMessage::PlaneLimitExceeded,
                                               PlaneLimitDetail(needed, limit));
    if (Owner().OnPlaneClaim) Owner().OnPlaneClaim(needed);
}

bool TChunkIHDR::WriteChunk(TStream& stream)
{
    if (BitDepth == 2) WidenTwoBitDepth();
    ResizeBody(13);
    uint8_t* body = Body();
    StoreBigEndian32(body, static_cast<uint32_t>(Width));
    StoreBigEndian32(body + 4, static_cast<uint32_t>(Height));
    body[8] = BitDepth;
    body[9] = ColorType;
    body[10] = CompressionMethod;
    body[11] = FilterMethod;
    body[12] = Owner().InterlaceMode;
    return TChunk::WriteChunk(stream);
}

// The plane of a 2-bit image already holds 4-bit cells (5 x s for a grey
// sample s), so the image is written as a 4-bit one. The grey samples of the
// key and of the background colour are scaled alike, or they would name
// other grey levels in the written file.
void TChunkIHDR::WidenTwoBitDepth()
{
    BitDepth = 4;
    if (ColorType != 0) return;
    auto* transparency = Owner().ChunkList().FindChunk<TChunktRNS>();
    if (transparency != nullptr) WidenTwoBitSample(transparency->AlphaTable.data());
    for (TChunk* chunk : Owner().ChunkList())
        if (chunk->Kind() == MakeKind("bKGD") && chunk->BodySize() == 2)
            WidenTwoBitSample(chunk->Body());
}

void TChunkIHDR::CopyHeaderFields(const TChunkIHDR& source)
{
    Width = source.Width;
    Height = source.Height;
    BitDepth = source.BitDepth;
    ColorType = source.ColorType;
    CompressionMethod = source.CompressionMethod;
    FilterMethod = source.FilterMethod;
    InterlaceMethod = source.InterlaceMethod;
}

void TChunkIHDR::CopyFrom(const TChunk& source)
{
    auto* header = dynamic_cast<const TChunkIHDR*>(&source);
    if (header == nullptr) Owner().ReportFailure<EPngError>(PngMessage::ChunksNotCompatible);
    if (header == this) return;  // preparing the planes would wipe what it copies from
    // Fields changed after the source's planes were made do not describe
    // them; such planes are not copied.
    const bool sourceHasPlanes = header->ColorPlaneMatchesFields();
    CopyHeaderFields(*header);
    if (!IsImageHeader()) return;
    // The copy's own limit holds: a refused header copied from a source that
    // has no planes would otherwise make them here.
    ClaimPlanes();
    PreparePlanes(!sourceHasPlanes);
    if (!sourceHasPlanes || !HasPlanes()) return;
    firstUnclearedRow_ = Height;  // every row is copied
    std::memcpy(ColorPlane, header->ColorPlane, ColorPlaneBytes());
    CopyPlane(AlphaPlane, header->AlphaPlane, AlphaPlaneBytes());
    CopyPlane(AlphaLowPlane, header->AlphaLowPlane, AlphaPlaneBytes());
    CopyPlane(ExtraPlane, header->ExtraPlane, ColorPlaneBytes());
    std::memcpy(DibHeader.bmiColors, header->DibHeader.bmiColors, sizeof DibHeader.bmiColors);
    SyncSectionColours();
    const unsigned entries = std::min(GetPaletteEntryCount(header->PlanePalette), 1024u);
    if (entries > 0 && PlanePalette != nullptr) {
        PALETTEENTRY copied[1024];
        GetPaletteEntries(header->PlanePalette, 0, entries, copied);
        if (!ResizePalette(PlanePalette, entries)) throw EOutOfMemory();
        SetPaletteEntries(PlanePalette, 0, entries, copied);
    }
}

void TChunkIHDR::PreparePlanes(bool clear)
{
    const uint16_t bitCount = PlaneBitCount(ColorType, BitDepth);
    UsesPalette = ColorType == 0 || ColorType == 3 || ColorType == 4;
    DibHeader = {};
    BITMAPINFOHEADER& info = DibHeader.bmiHeader;
    info.biSize = sizeof(BITMAPINFOHEADER);
    info.biWidth = Width;
    info.biHeight = Height;
    info.biPlanes = 1;
    info.biBitCount = bitCount;
    info.biCompression = BI_RGB;
    if (bitCount == 0 || Width <= 0 || Height <= 0 || Width > kMaxImageDimension ||
        Height > kMaxImageDimension) {
        FreePlanes();
        RowStride = 0;
        return;
    }
    RowStride = static_cast<int32_t>(DibStride(Width, bitCount));
    try {
        if (!ReusePlanes(bitCount, clear)) AllocatePlanes();
        if (UsesPalette) PreparePalette();
    } catch (...) {
        FreePlanes();
        throw;
    }
}

void TChunkIHDR::ClearRowsUpTo(int32_t end)
{
    ClearRows(end, [](void* block, size_t bytes) { std::memset(block, 0, bytes); });
}

void TChunkIHDR::ClearRowPaddingUpTo(int32_t end)
{
    end = std::min(end, Height);
    if (firstUnclearedRow_ >= end || !HasPlanes()) return;
    const size_t stride = static_cast<size_t>(RowStride);
    const size_t dataBytes = (size_t(Width) * BitCount() + 7) / 8;
    for (int32_t y = firstUnclearedRow_; y < end; ++y) {
        const size_t rowStart = stride * static_cast<size_t>(Height - 1 - y);
        std::memset(ColorPlane + rowStart + dataBytes, 0, stride - dataBytes);
        if (ExtraPlane != nullptr)
            std::memset(ExtraPlane + rowStart + dataBytes, 0, stride - dataBytes);
    }
    firstUnclearedRow_ = end;
}

void TChunkIHDR::ReleaseUnclearedRows()
{
    ClearRows(Height, ZeroLazily);
}

void TChunkIHDR::ClearRows(int32_t end, void (*zero)(void*, size_t))
{
    end = std::min(end, Height);
    if (firstUnclearedRow_ >= end || !HasPlanes()) return;
    // Colour rows are stored bottom-up: image rows first..end-1 are one block.
    const size_t stride = static_cast<size_t>(RowStride);
    const size_t colourStart = stride * static_cast<size_t>(Height - end);
    const size_t colourBytes = stride * static_cast<size_t>(end - firstUnclearedRow_);
    zero(ColorPlane + colourStart, colourBytes);
    if (ExtraPlane != nullptr) zero(ExtraPlane + colourStart, colourBytes);
    const size_t alphaStart = size_t(Width) * size_t(firstUnclearedRow_);
    const size_t alphaBytes = size_t(Width) * size_t(end - firstUnclearedRow_);
    if (AlphaPlane != nullptr) zero(AlphaPlane + alphaStart, alphaBytes);
    if (AlphaLowPlane != nullptr) zero(AlphaLowPlane + alphaStart, alphaBytes);
    firstUnclearedRow_ = end;
}

void TChunkIHDR::DropAlphaPlane()
{
    if (AlphaPlane != nullptr) {
        std::free(spareAlpha_);
        spareAlpha_ = std::exchange(AlphaPlane, nullptr);
    }
    if (AlphaLowPlane != nullptr) {
        std::free(spareAlphaLow_);
        spareAlphaLow_ = std::exchange(AlphaLowPlane, nullptr);
    }
}

// Keeps the planes, or takes the ones the image kept from its previous header,
// when they already have the new geometry: fresh memory costs a page fault per
// 4 KiB on first touch, while a copy overwrites reused memory at once. The
// alpha and low-byte planes follow the colour type and bit depth: a dropped
// alpha plane is taken back, a missing plane is allocated alone.
bool TChunkIHDR::ReusePlanes(uint16_t bitCount, bool clear)
{
    if (PlaneBitmap == nullptr) AdoptPlanes(Owner().TakeSparePlanes());
    if (PlaneBitmap == nullptr || PlaneBitmap->width != Width || PlaneBitmap->height != Height ||
        PlaneBitmap->bitCount != bitCount)
        return false;
    ReuseAlphaPlanes();
    if (BitDepth != 16) std::free(std::exchange(ExtraPlane, nullptr));
    if (BitDepth == 16 && ExtraPlane == nullptr)
        ExtraPlane = static_cast<uint8_t*>(AllocZeroed(ColorPlaneBytes()));
    firstUnclearedRow_ = 0;
    if (clear) ReleaseUnclearedRows();
    Owner().PlaneCanvas().SetHandle(PlaneDC);
    return true;
}

void TChunkIHDR::FreeAlphaPlanes()
{
    for (uint8_t** plane : {&AlphaPlane, &AlphaLowPlane, &spareAlpha_, &spareAlphaLow_})
        std::free(std::exchange(*plane, nullptr));
}

// An alpha plane the format does not call for is dropped; one it calls for
// is taken back from the dropped ones, or allocated alone.
void TChunkIHDR::ReuseAlphaPlanes()
{
    if (!HasAlpha()) DropAlphaPlane();
    if (HasAlpha() && AlphaPlane == nullptr) std::swap(AlphaPlane, spareAlpha_);
    if (HasAlpha() && AlphaPlane == nullptr)
        AlphaPlane = static_cast<uint8_t*>(AllocZeroed(AlphaPlaneBytes()));
    if (!HasAlphaLow() && AlphaLowPlane != nullptr) {
        std::free(spareAlphaLow_);
        spareAlphaLow_ = std::exchange(AlphaLowPlane, nullptr);
    }
    if (HasAlphaLow() && AlphaLowPlane == nullptr) std::swap(AlphaLowPlane, spareAlphaLow_);
    if (HasAlphaLow() && AlphaLowPlane == nullptr)
        AlphaLowPlane = static_cast<uint8_t*>(AllocZeroed(AlphaPlaneBytes()));
}

void TChunkIHDR::AllocatePlanes()
{
    FreePlanes();
    firstUnclearedRow_ = Height;  // fresh memory is zero
    if (HasAlpha()) AlphaPlane = static_cast<uint8_t*>(AllocZeroed(AlphaPlaneBytes()));
    if (HasAlphaLow()) AlphaLowPlane = static_cast<uint8_t*>(AllocZeroed(AlphaPlaneBytes()));
    if (BitDepth == 16) ExtraPlane = static_cast<uint8_t*>(AllocZeroed(ColorPlaneBytes()));
    PlaneDC = CreateCompatibleDC(nullptr);
    if (PlaneDC == nullptr) throw EOutOfMemory();
    Owner().PlaneCanvas().SetHandle(PlaneDC);
    void* bits = nullptr;
    PlaneBitmap = CreateDIBSection(PlaneDC, &DibHeader, DIB_RGB_COLORS, &bits);
    if (PlaneBitmap == nullptr) throw EOutOfMemory();
    ColorPlane = static_cast<uint8_t*>(bits);
    SelectObject(PlaneDC, PlaneBitmap);
}

// Grey images get grey levels through the gamma map, indexed images the
// halftone palette until their PLTE chunk installs the real one.
void TChunkIHDR::PreparePalette()
{
    const unsigned entries = 1u << BitCount();
    HPALETTE palette = ColorType == 3 ? CreateHalftonePalette(PlaneDC) : MakeGreyPalette(BitDepth);
    if (!ResizePalette(palette, entries)) {
        DeleteObject(palette);
        throw EOutOfMemory();
    }
    SelectPalette(PlaneDC, palette, false);
    RealizePalette(PlaneDC);
    DeleteObject(PlanePalette);  // the one a reused context held
    PlanePalette = palette;
    CopyPaletteToDib(PlanePalette);
}

void TChunkIHDR::FreePlanes()
{
    if (Owner().PlaneCanvas().Handle() == PlaneDC) Owner().PlaneCanvas().SetHandle(nullptr);
    // The context goes first so that the bitmap and palette are no longer
    // selected when they are deleted.
    DeleteDC(PlaneDC);
    DeleteObject(PlaneBitmap);
    DeleteObject(PlanePalette);
    FreeAlphaPlanes();
    std::free(ExtraPlane);
    PlaneDC = nullptr;
    PlaneBitmap = nullptr;
    PlanePalette = nullptr;
    ColorPlane = nullptr;
    ExtraPlane = nullptr;
}

std::unique_ptr<PlaneSet> TChunkIHDR::TakePlanes()
{
    if (PlaneBitmap == nullptr) return nullptr;
    auto planes = RaisingOutOfMemory([] { return std::make_unique<PlaneSet>(); });
    if (Owner().PlaneCanvas().Handle() == PlaneDC) Owner().PlaneCanvas().SetHandle(nullptr);
    planes->dc = std::exchange(PlaneDC, nullptr);
    planes->bitmap = std::exchange(PlaneBitmap, nullptr);
    planes->palette = std::exchange(PlanePalette, nullptr);
    planes->alpha = AlphaPlane != nullptr ? std::exchange(AlphaPlane, nullptr)
                                          : std::exchange(spareAlpha_, nullptr);
    planes->alphaLow = AlphaLowPlane != nullptr ? std::exchange(AlphaLowPlane, nullptr)
                                                : std::exchange(spareAlphaLow_, nullptr);
    planes->extra = std::exchange(ExtraPlane, nullptr);
    ColorPlane = nullptr;
    return planes;
}

void TChunkIHDR::AdoptPlanes(std::unique_ptr<PlaneSet> planes)
{
    if (planes == nullptr) return;
    FreePlanes();
    PlaneDC = std::exchange(planes->dc, nullptr);
    PlaneBitmap = std::exchange(planes->bitmap, nullptr);
    PlanePalette = std::exchange(planes->palette, nullptr);
    AlphaPlane = std::exchange(planes->alpha, nullptr);
    AlphaLowPlane = std::exchange(planes->alphaLow, nullptr);
    ExtraPlane = std::exchange(planes->extra, nullptr);
    ColorPlane = PlaneBitmap->bits;
}

HPALETTE TChunkIHDR::MakeGreyPalette(int depth) const
{
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16)
        Owner().ReportFailure<EPngInvalidIHDR>(PngMessage::InvalidIHDR);
    if (depth == 16) depth = 8;
    const int count = 1 << depth;
    PALETTEENTRY entries[256] = {};
    for (int i = 0; i < count; ++i) {
        const uint8_t grey = Owner().GammaMap[MulDiv(i, 255, count - 1)];
        entries[i] = {grey, grey, grey, 0};
    }
    HPALETTE palette = CreatePalette({entries, static_cast<size_t>(count)});
    if (palette == nullptr) throw EOutOfMemory();
    return palette;
}

// Table entries past the palette become black, so no colour of an earlier,
// longer palette stays on screen.
void TChunkIHDR::CopyPaletteToDib(HPALETTE palette)
{
    PALETTEENTRY entries[256] = {};
    const unsigned copied = GetPaletteEntries(palette, 0, 256, entries);
    for (unsigned i = 0; i < 256; ++i)
        DibHeader.bmiColors[i] = {entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
    DibHeader.bmiHeader.biClrUsed = copied;
    SyncSectionColours();
}

// The section's own colour table follows DibHeader, so blits from the plane
// context show the image's colours.
void TChunkIHDR::SyncSectionColours()
{
    if (PlaneBitmap == nullptr) return;
    std::memcpy(PlaneBitmap->colors, DibHeader.bmiColors, sizeof DibHeader.bmiColors);
    PlaneBitmap->colorCount = DibHeader.bmiHeader.biClrUsed;
}

}  // namespace draxl
