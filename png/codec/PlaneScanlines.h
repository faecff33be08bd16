// The planes of an image as PNG scanlines in file order, before filtering:
// shared by the writer, which filters each scanline as it comes, and the
// optimising writer, which keeps them all to try several filterings.
#pragma once

#include <cstdint>
#include <vector>

#include "png/PngObject.h"
#include "png/codec/RowGeometry.h"
#include "png/codec/SamplePack.h"

namespace draxl {

class TChunkIHDR;

// The depth the scanlines of a header's image are packed at: the planes of
// a 2-bit image hold 4-bit levels, and it is written as a 4-bit one.
inline uint8_t PackedBitDepth(uint8_t bitDepth)
{
    return bitDepth == 2 ? 4 : bitDepth;
}

// Raises EPngError when the header's fields no longer match its planes or no
// packer serves its colour type and bit depth.
void CheckEncodable(const TPNGObject& owner, const TChunkIHDR& header);

class PlaneScanlines {
public:
    PlaneScanlines(const TPNGObject& owner, const TChunkIHDR& header);

    // Packs every scanline: sink.StartPass(lineBytes) before the scanlines of
    // the image or of each Adam7 pass (also for a pass without columns, which
    // has none), then for each scanline sink.RawRow() gives the room it is
    // packed into and sink.RowPacked() follows.
    template <class Sink>
    void Pack(bool interlaced, Sink& sink);

private:
    PlaneRows RowsAt(int32_t y);

    const TPNGObject& owner_;
    const TChunkIHDR& header_;
    PackFormat format_;
    uint8_t colorType_;
    int32_t height_;
    std::vector<uint8_t> zeroLowBytes_;  // for 16-bit images without an extra plane
    std::vector<uint8_t> opaqueAlpha_;   // for alpha images without an alpha plane
    // For 16-bit alpha without its low bytes: the high byte repeated, so that
    // opaque stays opaque. Filled row by row.
    std::vector<uint8_t> repeatedAlpha_;
};

template <class Sink>
void PlaneScanlines::Pack(bool interlaced, Sink& sink)
{
    const uint8_t colorType = colorType_;
    if (!interlaced) {
        const RowPacker packer = SelectRowPacker(colorType, format_.bitDepth);
        format_.lineBytes = RawRowBytes(format_.width, colorType, format_.bitDepth);
        sink.StartPass(format_.lineBytes);
        for (int32_t y = 0; y < height_; ++y) {
            packer(format_, RowsAt(y), sink.RawRow());
            sink.RowPacked();
        }
        return;
    }
    const PassPacker packer = SelectPassPacker(colorType, format_.bitDepth);
    for (const Adam7Pass& pass : kAdam7Passes) {
        format_.lineBytes =
            RawRowBytes(PassWidth(pass, format_.width), colorType, format_.bitDepth);
        sink.StartPass(format_.lineBytes);
        if (format_.lineBytes == 0) continue;
        for (int32_t y = pass.startRow; y < height_; y += pass.rowStep) {
            packer(format_, pass, RowsAt(y), sink.RawRow());
            sink.RowPacked();
        }
    }
}

}  // namespace draxl
