// What the decoded pixels of an image allow: the facts every lossless
// reduction of its format rests on, gathered row by row in one pass.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "png/codec/DecodedPixels.h"

namespace draxl {

// Up to 256 colours and a number for each, found without a search.
class ColourIndex {
public:
    ColourIndex() { slots_.fill({0, kEmpty}); }

    // The number of colour, or kEmpty.
    uint32_t Find(Rgba16 colour) const;
    // Numbers a colour not held yet; at most 256 are.
    void Insert(Rgba16 colour, uint32_t number);

    static constexpr uint32_t kEmpty = UINT32_MAX;

private:
    static constexpr size_t kSlots = 512;
    size_t SlotOf(Rgba16 colour) const;

    struct Slot {
        Rgba16 colour;
        uint32_t number;
    };
    std::array<Slot, kSlots> slots_;
};

struct ColourTally {
    Rgba16 colour;
    uint32_t count;
};

class PixelCensus {
public:
    PixelCensus() { colours_.reserve(256); }

    void AddRow(const Rgba16* pixels, int32_t width);
    // A colour that must stay expressible (the background), though no pixel
    // has it: it counts for grey, depth and 8-bit, not for the colours.
    void AddExtraColour(Rgba16 colour);

    bool AllGrey() const { return grey_; }
    bool AllOpaque() const { return opaque_; }
    // Every sample's low byte repeats its high byte.
    bool EightBit() const { return eightBit_; }
    // The smallest grey depth (1, 2, 4, 8, 16) that holds every grey level.
    int GreyDepth() const { return greyDepth_; }
    // The colour (alpha 0) of every transparent pixel when they share one and
    // every other pixel is opaque. Whether an opaque pixel has it too is
    // known only with the colours.
    std::optional<Rgba16> TransparentColour() const;
    // Nothing the pixels seen so far allow would shrink a colour image with
    // or without alpha, of 8 or 16 bits: the rest need not be seen.
    bool NothingToGain(bool alphaChannel, bool sixteenBit) const;
    // The distinct colours in order of first appearance, with their counts;
    // nothing when there are more than 256.
    std::optional<std::vector<ColourTally>> Colours() const;

private:
    void Tally(Rgba16 pixel);
    void Inspect(Rgba16 pixel);
    void NoteTransparent(Rgba16 pixel);

    bool grey_ = true;
    bool opaque_ = true;
    bool eightBit_ = true;
    int greyDepth_ = 1;
    bool binaryAlpha_ = true;
    bool manyTransparent_ = false;
    std::optional<Rgba16> transparent_;
    bool manyColours_ = false;
    std::vector<ColourTally> colours_;
    ColourIndex index_;  // into colours_
    std::optional<Rgba16> last_;
    uint32_t lastIndex_ = 0;
};

}  // namespace draxl
