// Lossless reductions of an image's colour format for the optimised write:
// fewer channels, fewer bits or a palette, taken only where every decoded
// sample of every pixel, alpha included, reads back as the plain write has
// it, with the chunks that name samples or palette entries converted.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "png/PngObject.h"
#include "png/codec/ReducedChunks.h"
#include "png/codec/RowGeometry.h"

namespace draxl {

class TChunk;
class TChunkIHDR;
class TPNGObject;
class TStream;

// The image's pixels packed in a reduced format, with its format chunks.
class ReducedImage {
public:
    ReducedImage(const TargetFormat& format, const TChunkIHDR& header, ChunkPlan chunks);

    const TargetFormat& Format() const { return format_; }
    // The filter distance of the format.
    int32_t PixelBytes() const;
    uint8_t* Row(int32_t y) { return rows_.data() + size_t(y) * size_t(lineBytes_); }

    // Hands the scanlines to sink as PlaneScanlines::Pack does. The rows are
    // let go afterwards, so an image is packed once.
    template <class Sink>
    void Pack(bool interlaced, Sink& sink);

    // Writes what stands for chunk in the reduced image: the chunk itself, a
    // converted one or nothing, with the new palette and transparency before
    // the first chunk that must follow them.
    void WriteChunk(TChunk& chunk, TStream& target);

private:
    void PackPassRow(const Adam7Pass& pass, int32_t y, uint8_t* out) const;
    void WritePaletteGroup(TChunk& chunk, TStream& target);

    TargetFormat format_;
    int32_t width_;
    int32_t height_;
    int32_t lineBytes_;
    std::vector<uint8_t> rows_;
    ChunkPlan chunks_;
    bool paletteGroupWritten_ = false;
};

struct ReductionChoice {
    // The likely smallest first; empty when the format stays as read.
    std::vector<ReducedImage> images;
    // The reductions are not sure to be smaller: write the image as read too
    // and keep the smallest.
    bool weighUnreduced = false;
};

// The reduced forms of image worth writing. Animated images, interlace
// modes other than 0 and 1 and images whose chunks forbid it keep their
// format. small asks for every promising form, to be weighed by their real
// size; a large image gets one, by rule.
ReductionChoice ReduceFormat(TPNGObject& image, const TChunkIHDR& header, bool small);

template <class Sink>
void ReducedImage::Pack(bool interlaced, Sink& sink)
{
    if (!interlaced) {
        sink.StartPass(lineBytes_);
        for (int32_t y = 0; y < height_; ++y) {
            std::memcpy(sink.RawRow(), Row(y), size_t(lineBytes_));
            sink.RowPacked();
        }
    } else {
        const uint8_t colorType = format_.colorType, bitDepth = format_.bitDepth;
        for (const Adam7Pass& pass : kAdam7Passes) {
            const int32_t passWidth = PassWidth(pass, width_);
            sink.StartPass(RawRowBytes(passWidth, colorType, bitDepth));
            if (passWidth == 0) continue;
            for (int32_t y = pass.startRow; y < height_; y += pass.rowStep) {
                PackPassRow(pass, y, sink.RawRow());
                sink.RowPacked();
            }
        }
    }
    rows_ = {};
}

}  // namespace draxl
