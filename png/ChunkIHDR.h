// The header chunk. Besides the IHDR fields it owns the decoded image: the
// colour plane (a bottom-up DIB section), the alpha plane (top-down, one byte
// per pixel), the plane of the low bytes of 16-bit samples and, for 16-bit
// alpha, the plane of the alpha low bytes (laid out like the alpha plane).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gdi/Gdi.h"
#include "png/Chunk.h"

namespace draxl {

// The largest width and height an image may have.
constexpr int32_t kMaxImageDimension = 65535;

// True for the colour type and bit depth pairs PNG allows.
bool IsValidPngFormat(uint8_t colorType, uint8_t bitDepth);

// Bits per pixel of the colour plane of a format (1, 4, 8 or 24); 0 for a
// format PNG does not allow.
uint16_t PlaneBitCount(uint8_t colorType, uint8_t bitDepth);

// What follows the message of a refused size: "needed, more than the limit of
// limit."
std::string PlaneLimitDetail(uint64_t needed, uint64_t limit);

// Planes taken from a header that goes away, kept by the image so that the
// next header of the same geometry can reuse their memory.
struct PlaneSet {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;  // selected into dc
    HPALETTE palette = nullptr;
    uint8_t* alpha = nullptr;
    uint8_t* alphaLow = nullptr;
    uint8_t* extra = nullptr;

    PlaneSet() = default;
    PlaneSet(const PlaneSet&) = delete;
    PlaneSet& operator=(const PlaneSet&) = delete;
    ~PlaneSet();
};

class TChunkIHDR : public TChunk {
    DRAXL_CHUNK_CLASS();
    explicit TChunkIHDR(TPNGObject& owner);
    ~TChunkIHDR() override;

    void CopyFrom(const TChunk& source) override;
    bool ReadBody(TStream& stream, const ChunkKind& kind, int32_t length) override;
    bool WriteChunk(TStream& stream) override;

    // Builds DibHeader and every plane the colour type and bit depth need, all
    // zero-filled. Planes of the same geometry as the current ones are reused
    // (cleared unless clear is false, for callers that overwrite them at once).
    // A format without a plane layout leaves no planes. Raises EOutOfMemory,
    // leaving no planes, when memory is short.
    void PreparePlanes(bool clear = true);
    // Reading a file reuses planes without clearing them up front: the rows
    // from the first uncleared one down still hold an earlier image, and the
    // reader clears them just before it decodes into them, while they are in
    // the cache anyway. Clears the uncleared rows above end.
    void ClearRowsUpTo(int32_t end);
    // The same for a caller that writes every data byte of those rows itself:
    // only the padding past each colour row's data is cleared.
    void ClearRowPaddingUpTo(int32_t end);
    // Clears every row not cleared yet as fresh memory would be: rows that
    // nothing writes next are not worth touching, so large spans hand their
    // pages back instead.
    void ReleaseUnclearedRows();
    // Takes the alpha planes away (AlphaPlane and AlphaLowPlane become null)
    // but keeps their memory for the next planes of the same geometry that
    // need them.
    void DropAlphaPlane();
    // Frees the alpha planes and any dropped ones kept for reuse, for a
    // caller that installs planes of another size.
    void FreeAlphaPlanes();
    void FreePlanes();
    // Hands the planes over (null when there are none); the header is left
    // without planes.
    std::unique_ptr<PlaneSet> TakePlanes();
    // 2^depth grey levels through the gamma map (256 for depth 16);
    // EPngInvalidIHDR for a depth grey samples cannot have.
    HPALETTE MakeGreyPalette(int depth) const;
    void CopyPaletteToDib(HPALETTE palette);

    bool HasPlanes() const { return ColorPlane != nullptr; }
    // The colour plane exists with the layout the fields describe. Fields
    // changed in code after the planes were made would otherwise send rows
    // outside it.
    bool ColorPlaneMatchesFields() const;
    uint16_t BitCount() const { return DibHeader.bmiHeader.biBitCount; }

    HBITMAP PlaneBitmap = nullptr;
    HDC PlaneDC = nullptr;
    HPALETTE PlanePalette = nullptr;
    bool UsesPalette = false;
    BITMAPINFO DibHeader{};
    uint8_t* ExtraPlane = nullptr;  // owned, only for bit depth 16
    uint8_t* ColorPlane = nullptr;  // the bits of PlaneBitmap
    uint8_t* AlphaPlane = nullptr;  // owned, only for colour types 4 and 6
    // Owned, low bytes of 16-bit alpha, only where AlphaPlane holds the high
    // bytes of 16-bit alpha; same layout as AlphaPlane.
    uint8_t* AlphaLowPlane = nullptr;

    int32_t Width = 0;
    int32_t Height = 0;
    uint8_t BitDepth = 0;
    uint8_t ColorType = 0;
    uint8_t CompressionMethod = 0;
    uint8_t FilterMethod = 0;
    uint8_t InterlaceMethod = 0;
    int32_t RowStride = 0;

    // Bytes of all planes the fields call for, before any exists; 0 for a
    // format without a plane layout, UINT64_MAX for rows too long to hold.
    uint64_t PlaneBytesNeeded() const;
    size_t ColorPlaneBytes() const { return size_t(RowStride) * size_t(Height); }
    size_t AlphaPlaneBytes() const { return size_t(Width) * size_t(Height); }
    bool HasAlpha() const { return ColorType == 4 || ColorType == 6; }
    bool HasAlphaLow() const { return HasAlpha() && BitDepth == 16; }

private:
    int32_t firstUnclearedRow_ = 0;  // rows from here to Height are not cleared yet
    uint8_t* spareAlpha_ = nullptr;  // a dropped alpha plane, owned; only while AlphaPlane is null
    uint8_t* spareAlphaLow_ = nullptr;  // likewise for AlphaLowPlane

    void CopyHeaderFields(const TChunkIHDR& source);
    void ValidateFields();
    bool IsImageHeader() const;
    void ClaimPlanes() const;
    void WidenTwoBitDepth();
    void ClearRows(int32_t end, void (*zero)(void*, size_t));
    bool ReusePlanes(uint16_t bitCount, bool clear);
    void ReuseAlphaPlanes();
    void AdoptPlanes(std::unique_ptr<PlaneSet> planes);
    void AllocatePlanes();
    void PreparePalette();
    void SyncSectionColours();
};

}  // namespace draxl
