/*
 * Finds smaller PNG pixel formats that an image's pixels allow and re-encodes the image into each
 * one. ReduceFormat decodes every row to 16-bit RGBA through DecodingSink and feeds the rows to a
 * PixelCensus. It then looks for a key colour and asks Candidates for palette orders and for a
 * direct grey or colour format. Reduce encodes the rows into one ReducedImage per candidate. That
 * image holds full packed rows, packs Adam7 pass rows on request, and swaps in planned chunks for
 * the format-dependent ones as chunks pass through WriteChunk.
 */
#include "png/codec/FormatReduction.h"

#include <algorithm>
#include <optional>

#include "png/ChunkIHDR.h"
#include "png/codec/PixelCensus.h"
#include "png/codec/PlaneScanlines.h"

namespace draxl {

namespace {

// Hands every image row, decoded, to action until it returns false; false
// when a pixel has no decoded value.
template <class RowAction>
class DecodingSink {
public:
    DecodingSink(const SourceFormat& format, int32_t width, RowAction& action)
        : format_(format), width_(width), pixels_(size_t(width)), action_(action)
    {
    }

    // Sizes the row buffer to the pass's byte count before any RawRow or RowPacked call for that
    // pass.
    void StartPass(int32_t lineBytes) { row_.resize(size_t(lineBytes)); }
    uint8_t* RawRow() { return row_.data(); }
    void RowPacked()
    {
        // y_ goes up for every row, even after a stop or a failure, so the y handed to action is
        // always the image row.
        const int32_t y = y_++;
        // After a bad palette index or a false from action, the remaining rows are skipped without
        // decoding.
        if (!valid_ || stopped_) return;
        if (!DecodeRow(format_, row_.data(), width_, pixels_.data()))
            valid_ = false;
        else
            stopped_ = !action_(y, pixels_.data());
    }
    // Stays true when action stopped early; only a pixel DecodeRow cannot decode makes it false.
    bool Valid() const { return valid_; }

private:
    const SourceFormat& format_;
    int32_t width_;
    std::vector<uint8_t> row_;
    std::vector<Rgba16> pixels_;
    RowAction& action_;
    int32_t y_ = 0;
    bool valid_ = true;
    bool stopped_ = false;
};

template <class RowAction>
bool ForEachRow(const TPNGObject& image, const TChunkIHDR& header, const SourceFormat& format,
                RowAction action)
{
    // The sink holds a reference to this by-value copy of action, which lives until Pack returns.
    DecodingSink<RowAction> sink(format, header.Width, action);
    PlaneScanlines(image, header).Pack(false, sink);
    return sink.Valid();
}

// Nothing where a key would not do: one colour is transparent, every other
// pixel opaque, and no opaque pixel has that colour.
std::optional<Rgba16> KeyColour(const PixelCensus& census, const TPNGObject& image,
                                const TChunkIHDR& header, const SourceFormat& format)
{
    const std::optional<Rgba16> transparent = census.TransparentColour();
    if (!transparent) return std::nullopt;
    // A key makes transparent every pixel of that colour at full opacity, so no opaque pixel may
    // share it.
    const Rgba16 opaque = WithAlpha(*transparent, kOpaque16);
    bool clash = false;
    // When the census has its colour list, that list is searched. Without a list the image is
    // decoded again, stopping at the first clashing row.
    if (const auto colours = census.Colours())
        clash = std::any_of(colours->begin(), colours->end(),
                            [opaque](const ColourTally& tally) { return tally.colour == opaque; });
    else
        ForEachRow(image, header, format, [&](int32_t, const Rgba16* pixels) {
            clash = std::find(pixels, pixels + header.Width, opaque) != pixels + header.Width;
            return !clash;
        });
    if (clash) return std::nullopt;
    return transparent;
}

bool IsGrey(uint8_t colorType)
{
    return colorType == 0 || colorType == 4;
}

// The smallest format without a palette: grey when every pixel is, no alpha
// channel when every pixel is opaque or a key does, 8 bits when they hold
// every sample.
TargetFormat DirectFormat(const PixelCensus& census, const std::optional<Rgba16>& key,
                          bool greyAllowed)
{
    const bool alphaChannel = !census.AllOpaque() && !key;
    const uint8_t depth = census.EightBit() ? 8 : 16;
    TargetFormat format;
    if (greyAllowed && census.AllGrey()) {
        format.colorType = alphaChannel ? 4 : 0;
        // Without alpha, grey may go below 8 bits through GreyDepth; grey with alpha exists only
        // at 8 or 16 bits in PNG.
        format.bitDepth = alphaChannel ? depth : uint8_t(census.GreyDepth());
    } else {
        format.colorType = alphaChannel ? 6 : 2;
        format.bitDepth = depth;
    }
    if (!alphaChannel) format.key = key;
    return format;
}

enum class PaletteOrder { Frequency, Luminance, FirstSeen, Source };

// Weights 299, 587 and 114 on 16-bit channels add up to at most 1000 × 65535 = 65,535,000, which
// fits in uint32_t.
uint32_t Luminance(Rgba16 colour)
{
    return 299u * RedOf(colour) + 587u * GreenOf(colour) + 114u * BlueOf(colour);
}

// The colours as palette entries in an order; those not opaque go first so
// that the transparency chunk stays short, but for an indexed image's own
// order, which stays whole: on the corpus's indexed image it compresses
// better than any other (bench/NOTES.md).
std::vector<Rgba16> OrderedPalette(std::vector<ColourTally> tallies, PaletteOrder order,
                                   const SourceFormat& source)
{
    // Returns paletteCount for a colour the source palette lacks, so such colours sort after all
    // source entries.
    const auto sourceIndex = [&source](Rgba16 colour) {
        const auto end = source.palette.begin() + source.paletteCount;
        return std::find(source.palette.begin(), end, colour) - source.palette.begin();
    };
    const auto key = [&](const ColourTally& tally) {
        const Rgba16 colour = tally.colour;
        // opaque is 0 or 1, so entries that are not opaque come first in every order but Source.
        // FirstSeen sorts on opacity alone, so stable_sort keeps the census order within each
        // group.
        const int64_t opaque = AlphaOf(colour) == kOpaque16;
        switch (order) {
            case PaletteOrder::Frequency:
                // The negated count puts the most frequent colours first.
                return std::tuple(opaque, -int64_t(tally.count), int64_t(0));
            case PaletteOrder::Luminance:
                return std::tuple(opaque, int64_t(Luminance(colour)), int64_t(AlphaOf(colour)));
            case PaletteOrder::Source:
                return std::tuple(int64_t(0), int64_t(sourceIndex(colour)), int64_t(0));
            default:
                return std::tuple(opaque, int64_t(0), int64_t(0));
        }
    };
    std::stable_sort(
        tallies.begin(), tallies.end(),
        [&key](const ColourTally& a, const ColourTally& b) { return key(a) < key(b); });
    std::vector<Rgba16> palette;
    for (const ColourTally& tally : tallies) palette.push_back(tally.colour);
    return palette;
}

// PNG indexed depths: 3 or 4 entries take 2 bits, and 5 to 16 take 4 bits.
uint8_t PaletteDepth(size_t entries)
{
    if (entries <= 2) return 1;
    if (entries <= 4) return 2;
    if (entries <= 16) return 4;
    return 8;
}

// A background the pixels lack takes an entry of its own, last.
std::optional<TargetFormat> PaletteFormat(const std::optional<Rgba16>& background,
                                          std::vector<Rgba16> palette)
{
    // A negative index from PaletteIndexOf means the background is absent.
    if (background && PaletteIndexOf(palette, *background) < 0) palette.push_back(*background);
    // For example, 256 pixel colours plus a missing background give 257 entries, which is too many
    // for any palette.
    if (palette.size() > 256) return std::nullopt;
    TargetFormat format;
    format.colorType = 3;
    format.bitDepth = PaletteDepth(palette.size());
    format.palette = std::move(palette);
    return format;
}

// One row of decoded pixels in the target format; row starts cleared.
class RowEncoder {
public:
    // Fills the colour-to-index map once, so Encode looks pixels up in it rather than scanning the
    // palette.
    explicit RowEncoder(const TargetFormat& format) : format_(format)
    {
        for (size_t i = 0; i < format.palette.size(); ++i)
            index_.Insert(format.palette[i], uint32_t(i));
    }

    void Encode(const Rgba16* pixels, int32_t width, uint8_t* row) const
    {
        const int depth = format_.bitDepth;
        const uint16_t step = SampleStep(depth);
        int64_t at = 0;
        // Dividing by the target step undoes the widening: 4369 / 4369 = 1 at depth 4. Each put
        // moves at on by one sample, so a pixel's channels sit side by side.
        const auto put = [&](uint16_t sample) { PutSample(row, at++, depth, sample / step); };
        for (int32_t x = 0; x < width; ++x) {
            const Rgba16 pixel = pixels[x];
            switch (format_.colorType) {
                case 3:
                    // Palette candidates are built from the census's full colour list, so every
                    // decoded pixel has an entry.
                    PutSample(row, at++, depth, index_.Find(pixel));
                    break;
                case 0:
                    // Grey targets are picked only when every pixel is grey, so red stands for all
                    // three channels.
                    put(RedOf(pixel));
                    break;
                case 4:
                    put(RedOf(pixel)), put(AlphaOf(pixel));
                    break;
                case 2:
                    put(RedOf(pixel)), put(GreenOf(pixel)), put(BlueOf(pixel));
                    break;
                default:
                    put(RedOf(pixel)), put(GreenOf(pixel)), put(BlueOf(pixel)), put(AlphaOf(pixel));
            }
        }
    }

private:
    const TargetFormat& format_;
    ColourIndex index_;
};

// What the pixels and chunks of one image allow, gathered once.
struct ImageFacts {
    TPNGObject& image;
    const TChunkIHDR& header;
    SourceChunks source;
    PixelCensus census;
    std::optional<Rgba16> key;
};

// The result of ForEachRow is not checked here; ReduceFormat builds candidates only after the same
// rows decoded without failure.
ReducedImage Reduce(const ImageFacts& facts, const TargetFormat& format)
{
    ReducedImage reduced(format, facts.header,
                         PlanChunks(facts.source, format, facts.header, facts.image.InterlaceMode));
    const RowEncoder encoder(reduced.Format());
    ForEachRow(facts.image, facts.header, facts.source.format,
               [&](int32_t y, const Rgba16* pixels) {
                   encoder.Encode(pixels, facts.header.Width, reduced.Row(y));
                   return true;
               });
    return reduced;
}

bool SameFormat(const TargetFormat& format, const TChunkIHDR& header)
{
    return format.colorType == header.ColorType &&
           format.bitDepth == PackedBitDepth(header.BitDepth);
}

// A large image gets the first order only: the file's own for an indexed
// image, by frequency otherwise.
std::vector<PaletteOrder> PaletteOrders(uint8_t sourceType, bool small)
{
    std::vector<PaletteOrder> orders = {PaletteOrder::Frequency, PaletteOrder::Luminance,
                                        PaletteOrder::FirstSeen};
    // Source order goes first for indexed images, so it is the order a large image keeps.
    if (sourceType == 3) orders.insert(orders.begin(), PaletteOrder::Source);
    if (!small) orders.resize(1);
    return orders;
}

std::vector<TargetFormat> Candidates(const ImageFacts& facts, bool small)
{
    const SourceChunks& source = facts.source;
    const uint8_t sourceType = source.format.colorType;
    // An ICC profile is for grey or for colour images, not both.
    const TargetFormat direct = DirectFormat(facts.census, facts.key, !source.colourProfile);
    // The direct format is worth a try only when it differs from the source and takes no more bits
    // per pixel.
    const bool directSmaller = !SameFormat(direct, facts.header) &&
                               BitsPerPixel(direct.colorType, direct.bitDepth) <=
                                   BitsPerPixel(sourceType, PackedBitDepth(facts.header.BitDepth));
    // Palettes hold 8-bit samples.
    std::vector<TargetFormat> candidates;
    const auto colours = facts.census.Colours();
    // A palette needs the census's full colour list, no grey profile, and samples that fit in 8
    // bits.
    if (colours && !source.grayProfile && facts.census.EightBit()) {
        for (PaletteOrder order : PaletteOrders(sourceType, small)) {
            const auto palette =
                PaletteFormat(source.background, OrderedPalette(*colours, order, source.format));
            // Grey levels need no palette chunk to say what they are.
            const bool greyAsGood =
                IsGrey(direct.colorType) && palette && direct.bitDepth <= palette->bitDepth;
            if (palette && !greyAsGood) candidates.push_back(*palette);
        }
    }
    // A large image gets the direct format only when no palette qualified; a small image tries
    // both.
    if (directSmaller && (small || candidates.empty())) candidates.push_back(direct);
    return candidates;
}

}  // namespace

// rows_ starts zeroed, which RowEncoder relies on, since PutSample keeps the other bits of each
// byte.
ReducedImage::ReducedImage(const TargetFormat& format, const TChunkIHDR& header, ChunkPlan chunks)
    : format_(format),
      width_(header.Width),
      height_(header.Height),
      lineBytes_(RawRowBytes(header.Width, format.colorType, format.bitDepth)),
      rows_(size_t(lineBytes_) * size_t(header.Height)),
      chunks_(std::move(chunks))
{
}

int32_t ReducedImage::PixelBytes() const
{
    // Sub-byte formats give 0 when divided by 8, so at least 1 is returned: 2-bit grey gives 1.
    return std::max(BitsPerPixel(format_.colorType, format_.bitDepth) / 8, 1);
}

void ReducedImage::PackPassRow(const Adam7Pass& pass, int32_t y, uint8_t* out) const
{
    const int32_t passWidth = PassWidth(pass, width_);
    const int32_t bits = BitsPerPixel(format_.colorType, format_.bitDepth);
    // Clearing the row first zeroes the bits PutSample keeps and the padding of the last byte.
    std::memset(out, 0, size_t(RawRowBytes(passWidth, format_.colorType, format_.bitDepth)));
    const uint8_t* row = rows_.data() + size_t(y) * size_t(lineBytes_);
    // Whole-byte pixels are copied as they are; sub-byte pixels move one sample at a time, since
    // pass columns fall inside bytes.
    if (bits >= 8) {
        const size_t bytes = size_t(bits / 8);
        for (int32_t i = 0; i < passWidth; ++i)
            std::memcpy(out + i * bytes,
                        row + size_t(pass.startColumn + i * pass.columnStep) * bytes, bytes);
        return;
    }
    for (int32_t i = 0; i < passWidth; ++i)
        PutSample(out, i, bits, SampleAt(row, pass.startColumn + i * pass.columnStep, bits));
}

namespace {

void WriteBody(TChunk& like, const char* kind, const std::vector<uint8_t>& body, TStream& target)
{
    // A fresh chunk with the same owner as the chunk passing through, holding the planned body.
    TChunk chunk(like.Owner());
    chunk.SetKind(MakeKind(kind));
    chunk.ResizeBody(int32_t(body.size()));
    if (!body.empty()) std::memcpy(chunk.Body(), body.data(), body.size());
    chunk.WriteChunk(target);
}

void WriteIfPresent(TChunk& like, const char* kind, const std::optional<std::vector<uint8_t>>& body,
                    TStream& target)
{
    if (body) WriteBody(like, kind, *body, target);
}

}  // namespace

void ReducedImage::WritePaletteGroup(TChunk& chunk, TStream& target)
{
    // Written once, just before the first of PLTE, tRNS, bKGD, hIST or IDAT, so the planned
    // palette comes before those chunks even when the source had no PLTE.
    if (paletteGroupWritten_) return;
    paletteGroupWritten_ = true;
    WriteIfPresent(chunk, "PLTE", chunks_.palette, target);
    WriteIfPresent(chunk, "tRNS", chunks_.transparency, target);
}

void ReducedImage::WriteChunk(TChunk& chunk, TStream& target)
{
    const ChunkKind& kind = chunk.Kind();
    // The original IHDR is always replaced with the planned header.
    if (kind == MakeKind("IHDR")) return WriteBody(chunk, "IHDR", chunks_.header, target);
    const bool followsPalette = kind == MakeKind("PLTE") || kind == MakeKind("tRNS") ||
                                kind == MakeKind("bKGD") || kind == MakeKind("hIST") ||
                                kind == MakeKind("IDAT");
    if (followsPalette) WritePaletteGroup(chunk, target);
    // The originals are dropped, since the palette group has already written the planned ones.
    if (kind == MakeKind("PLTE") || kind == MakeKind("tRNS")) return;
    if (kind == MakeKind("bKGD")) return WriteIfPresent(chunk, "bKGD", chunks_.background, target);
    if (kind == MakeKind("hIST")) return WriteIfPresent(chunk, "hIST", chunks_.histogram, target);
    if (kind == MakeKind("sBIT"))
        return WriteIfPresent(chunk, "sBIT", chunks_.significantBits, target);
    // IDAT is never copied from here; every chunk not handled above passes through unchanged.
    if (kind != MakeKind("IDAT")) chunk.WriteChunk(target);
}

ReductionChoice ReduceFormat(TPNGObject& image, const TChunkIHDR& header, bool small)
{
    // The planes are read only where the writer could read them.
    if (image.InterlaceMode > 1 || !IsValidPngFormat(header.ColorType, header.BitDepth) ||
        !header.ColorPlaneMatchesFields() ||
        SelectRowPacker(header.ColorType, PackedBitDepth(header.BitDepth)) == nullptr)
        return {};
    std::optional<SourceChunks> source = ReadSourceChunks(image, header);
    if (!source) return {};
    ImageFacts facts{image, header, std::move(*source), {}, {}};
    // The background is added to the census alongside the pixels before any row is counted.
    if (facts.source.background) facts.census.AddExtraColour(*facts.source.background);
    const bool alphaChannel = header.HasAlpha(), sixteenBit = header.BitDepth == 16;
    const bool colour = !IsGrey(header.ColorType) && header.ColorType != 3;
    const bool decoded =
        ForEachRow(image, header, facts.source.format, [&](int32_t, const Rgba16* pixels) {
            facts.census.AddRow(pixels, header.Width);
            // For RGB and RGBA sources decoding stops once the census reports nothing to gain;
            // grey and indexed sources read every row.
            return !colour || !facts.census.NothingToGain(alphaChannel, sixteenBit);
        });
    // Checked again here because ForEachRow does not report whether action stopped it.
    if (!decoded || (colour && facts.census.NothingToGain(alphaChannel, sixteenBit))) return {};
    facts.key = KeyColour(facts.census, image, header, facts.source.format);
    ReductionChoice choice;
    for (const TargetFormat& format : Candidates(facts, small))
        choice.images.push_back(Reduce(facts, format));
    // Set only for small images that produced at least one candidate.
    choice.weighUnreduced = small && !choice.images.empty();
    return choice;
}

}  // namespace draxl
