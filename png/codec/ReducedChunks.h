// The chunks that depend on the colour format, read from an image and
// converted for a reduced one: the header, palette and transparency, and
// the background, significant bits and histogram that name samples or
// palette entries.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "png/codec/DecodedPixels.h"

namespace draxl {

class TChunk;
class TChunkIHDR;
class TPNGObject;

// The format chunks of an image as a plain write writes them.
struct SourceChunks {
    SourceFormat format;      // decodes the scanlines the writer packs
    uint8_t headerDepth = 0;  // the depth the chunks' samples are given in
    std::optional<Rgba16> background;
    // Red, green, blue, alpha; alpha 0 for a format without alpha.
    std::optional<std::array<uint8_t, 4>> significantBits;
    std::vector<uint8_t> histogram;     // hIST body
    std::vector<uint8_t> paletteBytes;  // PLTE body as written
    bool grayProfile = false;           // an ICC profile on a grey image
    bool colourProfile = false;         // an ICC profile on a colour image
};

// Nothing when a chunk forbids changing the format: one that depends on the
// image data and is not known here (an animation's, a calibration's), or a
// format chunk that does not fit the image. The palette and transparency
// chunks are written to learn their bytes, as a plain write would.
std::optional<SourceChunks> ReadSourceChunks(TPNGObject& image, const TChunkIHDR& header);

// A format the same pixels can be written in.
struct TargetFormat {
    uint8_t colorType = 0;
    uint8_t bitDepth = 0;
    std::vector<Rgba16> palette;  // colour type 3: the entries, alpha first
    std::optional<Rgba16> key;    // colour types 0 and 2: the transparent colour
};

int32_t BitsPerPixel(uint8_t colorType, uint8_t bitDepth);

// The bodies of the format chunks of a reduced image; an absent one is
// left out.
struct ChunkPlan {
    std::vector<uint8_t> header;
    std::optional<std::vector<uint8_t>> palette;
    std::optional<std::vector<uint8_t>> transparency;
    std::optional<std::vector<uint8_t>> background;
    std::optional<std::vector<uint8_t>> significantBits;
    std::optional<std::vector<uint8_t>> histogram;
};

ChunkPlan PlanChunks(const SourceChunks& source, const TargetFormat& target,
                     const TChunkIHDR& header, uint8_t interlaceMode);

// The palette index of the first entry of a colour, alpha aside; -1 for none.
int32_t PaletteIndexOf(const std::vector<Rgba16>& palette, Rgba16 colour);

}  // namespace draxl
