// The PNG image object: a PNG file kept as an ordered list of chunk objects,
// with the encoder settings and the gamma tables, drawn and converted through
// the planes its header chunk owns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/graphics/Graphics.h"
#include "png/Chunk.h"
#include "png/Errors.h"

namespace draxl {

class TBitmap;
class TChunkIHDR;
struct PlaneSet;

enum class TransparencyKind { None = 0, Binary = 1, Partial = 2 };

// Filter types as bits of TPNGObject::FilterSet (bit n = filter type n).
enum PngFilterBits : uint8_t {
    pfNone = 1 << 0,
    pfSub = 1 << 1,
    pfUp = 1 << 2,
    pfAverage = 1 << 3,
    pfPaeth = 1 << 4,
};

struct RowSizesResult {
    int32_t RowBytes = 0;    // bytes of an unfiltered scanline, without the filter byte
    int32_t PixelBytes = 0;  // filter distance
};

// Bytes of an unfiltered scanline of width pixels; 0 for unknown colour types.
int32_t RawRowBytes(int32_t width, uint8_t colorType, uint8_t bitDepth);

class TPNGObject : public TGraphic {
public:
    TPNGObject();
    ~TPNGObject() override;
    TPNGObject(const TPNGObject&) = delete;
    TPNGObject& operator=(const TPNGObject&) = delete;

    std::string ClassName() const override { return "TPNGObject"; }

    // --- settings ------------------------------------------------------------
    std::array<uint8_t, 256> InverseGammaMap{};  // plane sample -> encoded sample
    uint8_t FilterSet = pfSub;
    uint8_t DeflateLevel = 7;
    uint8_t InterlaceMode = 0;
    std::array<uint8_t, 256> GammaMap{};  // decoded sample -> plane sample

    // The most memory, in bytes, that reading may set aside for the planes of
    // the image a file's header claims; a larger claim fails with
    // EPNGSizeExceeds before any plane exists. A limit protects whoever owns
    // the image, so a copy never takes it from its source. By default every
    // size the format allows passes.
    static constexpr uint64_t kNoPlaneLimit = UINT64_MAX;
    uint64_t MaxPlaneBytes = kNoPlaneLimit;

    // Reading keeps every sample as the file holds it: the gamma maps stay
    // the identity and a gAMA chunk is only kept, to be written back as it
    // was read. An open and save then changes no sample; ApplyFileGamma gives
    // a copy for display the colours a read through the gamma maps gives.
    // A setting of whoever reads, so a copy never takes it from its source.
    bool ExactSamples = false;

    // Called with the bytes the image's planes will take, once the header
    // passed MaxPlaneBytes and before the planes are made, while reading or
    // copying. It may wait (for memory others hold) or throw to refuse the
    // image. Not copied with the image; empty by default.
    std::function<void(uint64_t planeBytes)> OnPlaneClaim;

    // The most chunks reading keeps from one file: each costs far more memory
    // than its bytes in the file, so a file of millions of tiny chunks would
    // take many times its size. A file with more fails with EPNGSizeExceeds.
    // Skipped chunks do not count. By default any number passes.
    static constexpr size_t kNoChunkLimit = SIZE_MAX;
    size_t MaxChunkCount = kNoChunkLimit;

    // The longest chunk body reading holds, so that a stream that goes on
    // (a pipe, a device) cannot make one chunk take more memory. A longer
    // declared length fails with EPNGSizeExceeds before any byte of it is
    // read. Image data streams through the decoder and does not count. By
    // default every length the format allows passes.
    static constexpr int32_t kNoChunkBodyLimit = INT32_MAX;
    int32_t MaxChunkBodyBytes = kNoChunkBodyLimit;

    // Reading an animation checks it and decodes every frame (see
    // AnimationChunks.h); off, its chunks are kept byte for byte as those of
    // any other unknown chunk are. A setting of whoever reads, so a copy
    // never takes it from its source.
    bool ReadFrames = true;

    int32_t IdatLimit() const { return idatLimit_; }
    void SetIdatLimit(int32_t limit) { idatLimit_ = limit < 65535 ? 65535 : limit; }

    // Called from the reading and writing thread with the rows done so far of
    // the rows in all (interlaced passes counted row by row); not copied with
    // the image. Empty by default.
    std::function<void(int32_t rowsDone, int32_t rowsTotal)> OnProgress;
    // Called from the writing thread once every row is filtered, with the
    // bytes the image data's compression takes in one call that reports
    // nothing; OnProgress's last row follows once they are written. Not
    // copied with the image; empty by default.
    std::function<void(uint64_t filteredBytes)> OnCompressing;

    // Bytes the compressed text chunks have inflated to since the image was
    // last filled: one budget for all of them bounds what a file of many
    // small chunks can claim.
    size_t InflatedTextBytes() const { return inflatedTextBytes_; }
    void AddInflatedTextBytes(size_t bytes) { inflatedTextBytes_ += bytes; }

    TPNGList& ChunkList() { return chunkList_; }
    const TPNGList& ChunkList() const { return chunkList_; }
    TCanvas& PlaneCanvas() { return planeCanvas_; }

    // --- structure -------------------------------------------------------------
    bool IsEmpty() const override { return chunkList_.ItemCount() == 0; }
    bool HasHeader() const;
    TChunkIHDR& HeaderChunk() const;  // EPNGHeaderNotPresent without one
    int32_t Width() const override;
    int32_t Height() const override;
    RowSizesResult RowSizes() const;

    void ClearChunks();
    // Frees the planes a fill keeps from the previous image for reuse, for an
    // OnPlaneClaim hook that gives memory back before it waits.
    void ReleaseSparePlanes();
    void ResetGammaMaps();
    void DropTransparency();

    void ReadFromStream(TStream& stream) override;
    void WriteToStream(TStream& stream) override;

    // None clears; another image is copied chunk by chunk; a bitmap is
    // converted; anything else raises the platform's conversion error.
    void CopyFrom(const TPersistent* source) override;
    void CopyTo(TPersistent& dest) const override;

    template <class Kind>
    [[noreturn]] void ReportFailure(PngMessage message, const std::string& detail = {}) const
    {
        throw Kind(MessageText(message) + detail);
    }

    // Rows counted from the top. No bounds check on y; AlphaRow is null for
    // colour types without alpha, AlphaLowRow unless the alpha is 16-bit.
    uint8_t* ImageRow(int32_t y) const;
    uint8_t* AlphaRow(int32_t y) const;
    uint8_t* AlphaLowRow(int32_t y) const;
    uint8_t* ExtraRow(int32_t y) const;

    // --- palette and transparency --------------------------------------------
    draxl::TransparencyKind TransparencyKind() const;
    COLORREF KeyColor() const;
    bool IsTransparent() const override;
    HPALETTE PaletteHandle() const override;
    void SetPaletteHandle(HPALETTE palette) override;
    void ApplyPaletteHandle(HPALETTE palette, bool copyEntries);

    // --- drawing, pixels, size, bitmaps and clipboard --------------------------
    void Paint(TCanvas& canvas, const TRect& rect) override;
    void PaintBlended(HDC dc, const TRect& rect);
    virtual COLORREF ReadPixel(int32_t x, int32_t y) const;
    virtual void WritePixel(int32_t x, int32_t y, COLORREF colour);
    void ChangeSize(int32_t newWidth, int32_t newHeight);
    void SetWidth(int32_t width) override { ChangeSize(width, Height()); }
    void SetHeight(int32_t height) override { ChangeSize(Width(), height); }
    void CopyFromBitmapHandle(HBITMAP bitmap, bool transparent, COLORREF transparentColour);
    void ReadClipboardFormat(TClipboardFormat format, THandle data, HPALETTE palette) override;
    void WriteClipboardFormat(TClipboardFormat& format, THandle& data, HPALETTE& palette) override;

private:
    friend class TChunkIHDR;

    // Clears the chunks but keeps the header's planes as spare ones for the
    // header that fills the image next; the spare planes go at the end of the
    // fill, whether it succeeded or not.
    void ClearChunksKeepingPlanes();
    std::unique_ptr<PlaneSet> TakeSparePlanes();

    // Appends a chunk the image owns from then on; a chunk that finds no
    // room in the list is freed.
    template <class C>
    C* AdoptChunk(std::unique_ptr<C> chunk)
    {
        chunkList_.Append(chunk.get());
        return chunk.release();
    }
    template <class C>
    C* AppendNewChunk()
    {
        return AdoptChunk(NewChunk<C>(*this));
    }

    void MatchPaletteChunk(const TChunkIHDR& header);
    void CopyImage(const TPNGObject& source);
    void BuildFromBitmap(HBITMAP bitmap, const BITMAP& description, bool transparent,
                         COLORREF transparentColour);
    bool CopyFromBitmap(const TPersistent* source);  // false when source is no bitmap
    void ReadChunks(TStream& stream);
    template <class Fill>
    void FillOrEmpty(Fill fill);

    TCanvas planeCanvas_;
    std::unique_ptr<PlaneSet> sparePlanes_;
    int32_t idatLimit_ = 65535;
    size_t inflatedTextBytes_ = 0;
    TPNGList chunkList_{this};
};

}  // namespace draxl
