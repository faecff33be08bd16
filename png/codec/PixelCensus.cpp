/*
 * Gathers the facts PixelCensus reports, one pixel at a time. Inspect updates the grey, grey
 * depth, 8-bit and alpha flags. Tally counts colours through a 512-slot open-addressing
 * ColourIndex until a 257th colour turns counting off for good. A pixel equal to the one before
 * skips both and only adds to the last tallied count, so lastIndex_ must keep pointing at last_'s
 * entry.
 */
#include "png/codec/PixelCensus.h"

namespace draxl {

namespace {

constexpr Rgba16 kLowBytes = 0x00FF00FF00FF00FFull;

}  // namespace

size_t ColourIndex::SlotOf(Rgba16 colour) const
{
    // Multiplying by an odd constant spreads every bit of the colour into the high bits; the shift
    // and mask then keep bits 40 to 48 as a slot in 0..511.
    return size_t((colour * 0x9E3779B97F4A7C15ull) >> 40) & (kSlots - 1);
}

uint32_t ColourIndex::Find(Rgba16 colour) const
{
    // Linear probing. At most 256 of the 512 slots are ever filled, so an empty slot is always
    // reached and the loop ends.
    for (size_t slot = SlotOf(colour);; slot = (slot + 1) & (kSlots - 1))
        if (slots_[slot].number == kEmpty || slots_[slot].colour == colour)
            return slots_[slot].number;
}

void ColourIndex::Insert(Rgba16 colour, uint32_t number)
{
    // Tally calls this only after Find has missed, so the colour is absent. It probes the same
    // path Find takes and stops at the first empty slot.
    size_t slot = SlotOf(colour);
    while (slots_[slot].number != kEmpty) slot = (slot + 1) & (kSlots - 1);
    slots_[slot] = {colour, number};
}

void PixelCensus::AddRow(const Rgba16* pixels, int32_t width)
{
    for (int32_t x = 0; x < width; ++x) {
        const Rgba16 pixel = pixels[x];
        // Runs of one colour are common in the images that reduce best.
        if (last_ == pixel) {
            if (!manyColours_) ++colours_[lastIndex_].count;
            continue;
        }
        Inspect(pixel);
        if (!manyColours_) Tally(pixel);
        last_ = pixel;
    }
}

void PixelCensus::AddExtraColour(Rgba16 colour)
{
    Inspect(WithAlpha(colour, kOpaque16));
    last_.reset();
}

std::optional<Rgba16> PixelCensus::TransparentColour() const
{
    if (!binaryAlpha_ || manyTransparent_) return std::nullopt;
    return transparent_;
}

bool PixelCensus::NothingToGain(bool alphaChannel, bool sixteenBit) const
{
    const bool alphaStays = !alphaChannel || (!opaque_ && !binaryAlpha_) || manyTransparent_;
    return !grey_ && manyColours_ && alphaStays && (!sixteenBit || !eightBit_);
}

std::optional<std::vector<ColourTally>> PixelCensus::Colours() const
{
    if (manyColours_) return std::nullopt;
    return colours_;
}

void PixelCensus::Inspect(Rgba16 pixel)
{
    const uint16_t red = RedOf(pixel), green = GreenOf(pixel), blue = BlueOf(pixel);
    const uint16_t alpha = AlphaOf(pixel);
    // Shifting by 8 lines up each 16-bit sample's high byte with its low byte, e.g. 0x1212 passes
    // and 0x1234 fails.
    if ((pixel >> 8 & kLowBytes) != (pixel & kLowBytes)) eightBit_ = false;
    if (red != green || green != blue) grey_ = false;
    if (grey_)
        while (red % SampleStep(greyDepth_) != 0) greyDepth_ *= 2;
    if (alpha == kOpaque16) return;
    opaque_ = false;
    if (alpha != 0)
        binaryAlpha_ = false;
    else
        NoteTransparent(pixel);
}

void PixelCensus::NoteTransparent(Rgba16 pixel)
{
    if (!transparent_)
        transparent_ = pixel;
    else if (*transparent_ != pixel)
        manyTransparent_ = true;
}

void PixelCensus::Tally(Rgba16 pixel)
{
    const uint32_t found = index_.Find(pixel);
    if (found != ColourIndex::kEmpty) {
        lastIndex_ = found;
        ++colours_[lastIndex_].count;
        return;
    }
    // A 257th distinct colour drops the palette; AddRow then never calls Tally again.
    if (colours_.size() == 256) {
        manyColours_ = true;
        colours_ = {};
        return;
    }
    lastIndex_ = uint32_t(colours_.size());
    index_.Insert(pixel, lastIndex_);
    colours_.push_back({pixel, 1});
}

}  // namespace draxl
