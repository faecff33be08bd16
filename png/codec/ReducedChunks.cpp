/*
 * Reads the chunks of a PNG whose pixel format is to be changed, then plans the chunk bodies for
 * the re-encoded image. ReadSourceChunks walks the chunk list in file order and parses PLTE, tRNS,
 * bKGD, sBIT, hIST and iCCP into a SourceChunks; one refused chunk makes the whole result empty.
 * PlanChunks then turns that SourceChunks and a TargetFormat into a new IHDR body plus optional
 * PLTE, tRNS, bKGD, sBIT and hIST bodies, each of which is absent when it has nothing to say.
 * PlanChunks relies on the palette and depths that ReadSourceChunks filled in.
 */
#include "png/codec/ReducedChunks.h"

#include <algorithm>

#include "platform/os/Streams.h"
#include "png/ChunkIHDR.h"
#include "png/PngObject.h"
#include "png/codec/ByteOrder.h"
#include "png/codec/PlaneScanlines.h"

namespace draxl {

namespace {

using Body = std::vector<uint8_t>;

// Chunks that name no sample and no palette entry, or that this file
// converts: they stay valid whatever the format. Any other chunk that is
// not safe to copy depends on the image data (acTL, pCAL, ...) and keeps the
// format as read.
constexpr std::string_view kFormatFree[] = {
    "IHDR", "PLTE", "IDAT", "IEND", "tRNS", "bKGD", "sBIT", "hIST", "sPLT", "gAMA",
    "cHRM", "sRGB", "iCCP", "cICP", "mDCV", "cLLI", "tIME", "sCAL", "sTER",
};

// Bit 5 of the fourth letter of a chunk type is the PNG safe-to-copy bit: a lowercase letter marks
// a chunk that an editor may copy unchanged.
bool SafeToCopy(const ChunkKind& kind)
{
    return (kind[3] & 0x20) != 0;
}

bool FormatFree(const ChunkKind& kind)
{
    return std::any_of(std::begin(kFormatFree), std::end(kFormatFree),
                       [&kind](std::string_view name) { return MakeKind(name) == kind; });
}

// Serialises the chunk into memory and drops the 8-byte length-and-type prefix and the 4-byte CRC.
// For example, a 13-byte body is written as 25 bytes, and bytes 8 to 20 are returned.
Body WrittenBody(TChunk& chunk)
{
    TMemoryStream stream;
    chunk.WriteChunk(stream);
    const Body& bytes = stream.Bytes();
    return Body(bytes.begin() + 8, bytes.end() - 4);
}

bool GreyType(uint8_t colorType)
{
    return colorType == 0 || colorType == 4;
}

// A sample that ScaleSample cannot bring to 16 bits gives no colour at all.
std::optional<Rgba16> GreyOf(uint32_t sample, int depth)
{
    const auto grey = ScaleSample(sample, depth);
    if (!grey) return std::nullopt;
    return MakeRgba16(*grey, *grey, *grey, kOpaque16);
}

// Reads three big-endian 16-bit samples at offsets 0, 2 and 4 as red, green and blue. If any one
// of them fails to scale, the whole colour is nothing.
std::optional<Rgba16> ColourOf(const uint8_t* samples, int depth)
{
    const auto red = ScaleSample(LoadBigEndian16(samples), depth);
    const auto green = ScaleSample(LoadBigEndian16(samples + 2), depth);
    const auto blue = ScaleSample(LoadBigEndian16(samples + 4), depth);
    if (!red || !green || !blue) return std::nullopt;
    return MakeRgba16(*red, *green, *blue, kOpaque16);
}

// The colour a background or key body names; nothing when it names none.
std::optional<Rgba16> SampleColour(const Body& body, const SourceChunks& source)
{
    const uint8_t colorType = source.format.colorType;
    // A palette body is a single index byte, which must be below paletteCount. The entry comes
    // back opaque whatever alpha tRNS gave it.
    if (colorType == 3) {
        if (body.size() != 1 || body[0] >= source.format.paletteCount) return std::nullopt;
        return WithAlpha(source.format.palette[body[0]], kOpaque16);
    }
    if (GreyType(colorType)) {
        if (body.size() != 2) return std::nullopt;
        // Scaling uses headerDepth, the raw IHDR depth, and not the packed format.bitDepth.
        return GreyOf(LoadBigEndian16(body.data()), source.headerDepth);
    }
    if (body.size() != 6) return std::nullopt;
    return ColourOf(body.data(), source.headerDepth);
}

bool ReadPalette(const Body& body, SourceFormat& format)
{
    // Refuses a length that is not a multiple of 3 or that holds more than 256 entries.
    // Multiplying by 257 widens 8 bits to 16 exactly: 0xFF becomes 0xFFFF and 0x80 becomes 0x8080.
    if (body.size() % 3 != 0 || body.size() > 3 * 256) return false;
    format.paletteCount = int32_t(body.size() / 3);
    for (int32_t i = 0; i < format.paletteCount; ++i) {
        const uint8_t* rgb = body.data() + 3 * i;
        format.palette[i] = MakeRgba16(uint16_t(rgb[0] * 257), uint16_t(rgb[1] * 257),
                                       uint16_t(rgb[2] * 257), kOpaque16);
    }
    return true;
}

// A grey or RGB key that fits no sample of the depth makes no pixel
// transparent: decoders ignore it, and so does the reduction.
bool ReadTransparency(const Body& body, SourceChunks& source)
{
    SourceFormat& format = source.format;
    if (format.colorType == 3) {
        // Relies on paletteCount having been set when PLTE was read. More alphas than entries
        // fails; fewer leaves the remaining entries opaque.
        if (int32_t(body.size()) > format.paletteCount) return false;
        for (size_t i = 0; i < body.size(); ++i)
            format.palette[i] = WithAlpha(format.palette[i], uint16_t(body[i] * 257));
        return true;
    }
    // Only colour types 0, 2, 3 and 4 get this far. A key that does not scale leaves key empty but
    // still accepts the chunk.
    if (!GreyType(format.colorType) && format.colorType != 2) return false;
    const size_t size = format.colorType == 2 ? 6 : 2;
    if (body.size() != size) return false;
    format.key = format.colorType == 2 ? ColourOf(body.data(), source.headerDepth)
                                       : GreyOf(LoadBigEndian16(body.data()), source.headerDepth);
    return true;
}

std::optional<std::array<uint8_t, 4>> ReadSignificantBits(const Body& body, uint8_t colorType)
{
    // Expected body size by colour type: 1 for grey, 3 for RGB and palette, 2 for grey with alpha,
    // 4 for RGBA. Types 1 and 5 get 0.
    const std::array<size_t, 7> sizes = {1, 0, 3, 3, 2, 0, 4};
    if (body.size() != sizes[colorType]) return std::nullopt;
    // A grey sample is repeated into all three colour slots, and alpha is 0 when the type has no
    // alpha channel. For example, the grey-alpha body {5, 7} becomes {5, 5, 5, 7}.
    if (GreyType(colorType))
        return std::array<uint8_t, 4>{body[0], body[0], body[0],
                                      colorType == 4 ? body[1] : uint8_t(0)};
    return std::array<uint8_t, 4>{body[0], body[1], body[2], colorType == 6 ? body[3] : uint8_t(0)};
}

bool ReadChunk(TChunk& chunk, SourceChunks& source)
{
    const ChunkKind& kind = chunk.Kind();
    const uint8_t colorType = source.format.colorType;
    // The PLTE bytes are kept for every colour type, but they are parsed into the palette only for
    // type 3. For other types they are a suggested palette.
    if (kind == MakeKind("PLTE")) {
        source.paletteBytes = WrittenBody(chunk);
        return colorType != 3 || ReadPalette(source.paletteBytes, source.format);
    }
    if (kind == MakeKind("tRNS")) return ReadTransparency(WrittenBody(chunk), source);
    if (kind == MakeKind("bKGD")) {
        source.background = SampleColour(WrittenBody(chunk), source);
        return source.background.has_value();
    }
    if (kind == MakeKind("sBIT")) {
        source.significantBits = ReadSignificantBits(WrittenBody(chunk), colorType);
        return source.significantBits.has_value();
    }
    if (kind == MakeKind("hIST")) {
        source.histogram = WrittenBody(chunk);
        return true;
    }
    // Only the kind of profile is recorded, grey or colour; the body itself is not kept.
    if (kind == MakeKind("iCCP")) {
        (GreyType(colorType) ? source.grayProfile : source.colourProfile) = true;
        return true;
    }
    // Any other chunk is accepted only when it is safe to copy or listed in kFormatFree. Returning
    // false refuses the reduction.
    return SafeToCopy(kind) || FormatFree(kind);
}

Body SampleBytes(const std::vector<uint16_t>& samples)
{
    // Each value becomes two big-endian bytes, so {0x1234} becomes {0x12, 0x34}.
    Body body(2 * samples.size());
    for (size_t i = 0; i < samples.size(); ++i) StoreBigEndian16(body.data() + 2 * i, samples[i]);
    return body;
}

// The samples of a colour at the target's depth, as a key or background body.
Body ColourSamples(Rgba16 colour, const TargetFormat& target)
{
    // Each 16-bit channel is divided by the target depth's SampleStep. A grey target takes the red
    // channel alone.
    const uint16_t step = SampleStep(target.bitDepth);
    if (GreyType(target.colorType)) return SampleBytes({uint16_t(RedOf(colour) / step)});
    return SampleBytes({uint16_t(RedOf(colour) / step), uint16_t(GreenOf(colour) / step),
                        uint16_t(BlueOf(colour) / step)});
}

Body HeaderBody(const TargetFormat& target, const TChunkIHDR& header, uint8_t interlaceMode)
{
    // Uses the IHDR field order. Width, height, compression and filter come from the original
    // header, depth and type from the target, and the interlace mode from the caller.
    Body body(13);
    StoreBigEndian32(body.data(), uint32_t(header.Width));
    StoreBigEndian32(body.data() + 4, uint32_t(header.Height));
    body[8] = target.bitDepth;
    body[9] = target.colorType;
    body[10] = header.CompressionMethod;
    body[11] = header.FilterMethod;
    body[12] = interlaceMode;
    return body;
}

Body PaletteBody(const std::vector<Rgba16>& palette)
{
    Body body;
    // Keeps the high byte of each channel, which undoes the widening by 257: 0x8080 becomes 0x80.
    // Alpha is dropped here.
    for (Rgba16 entry : palette)
        for (uint16_t sample : {RedOf(entry), GreenOf(entry), BlueOf(entry)})
            body.push_back(uint8_t(sample >> 8));
    return body;
}

// Alpha first in the palette keeps this short: it ends at the last entry
// that is not opaque.
std::optional<Body> PaletteAlpha(const std::vector<Rgba16>& palette)
{
    Body body;
    for (Rgba16 entry : palette) body.push_back(uint8_t(AlphaOf(entry) >> 8));
    while (!body.empty() && body.back() == 255) body.pop_back();
    if (body.empty()) return std::nullopt;
    return body;
}

std::optional<Body> Transparency(const TargetFormat& target)
{
    if (target.colorType == 3) return PaletteAlpha(target.palette);
    // A non-palette target writes its key, if it has one, at the target depth.
    if (!target.key) return std::nullopt;
    return ColourSamples(*target.key, target);
}

std::optional<Body> Background(const SourceChunks& source, const TargetFormat& target)
{
    if (!source.background) return std::nullopt;
    if (target.colorType != 3) return ColourSamples(*source.background, target);
    // The index is found by PaletteIndexOf, which compares red, green and blue only.
    return Body{uint8_t(PaletteIndexOf(target.palette, *source.background))};
}

// Significant bits cannot exceed the new depth; the samples fit it exactly,
// so no precision they had is lost.
std::optional<Body> SignificantBits(const SourceChunks& source, const TargetFormat& target)
{
    if (!source.significantBits) return std::nullopt;
    const auto [red, green, blue, alpha] = *source.significantBits;
    // Palette entries are stored as 8 bits, so a palette target is clamped to 8.
    const int depth = target.colorType == 3 ? 8 : target.bitDepth;
    const uint8_t grey = std::max({red, green, blue});
    // Alpha 0 means the source had no alpha channel, so an added alpha is given the full depth.
    const uint8_t alphaBits = alpha != 0 ? alpha : uint8_t(depth);
    Body body;
    switch (target.colorType) {
        case 0:
            body = {grey};
            break;
        case 4:
            body = {grey, alphaBits};
            break;
        case 6:
            body = {red, green, blue, alphaBits};
            break;
        default:
            body = {red, green, blue};
    }
    // For example, a source {5, 6, 5, 0} going to 4-bit grey takes grey = 6, which is then clamped
    // to 4.
    for (uint8_t& bits : body) bits = uint8_t(std::clamp<int>(bits, 1, depth));
    return body;
}

// A palette image's frequencies follow its colours to their new entries; a
// truecolour image's suggested palette keeps its own.
std::optional<Body> Histogram(const SourceChunks& source, const TargetFormat& target)
{
    if (source.histogram.empty()) return std::nullopt;
    const uint8_t sourceType = source.format.colorType;
    // A truecolour source's hIST describes its suggested palette. It is copied only to a
    // truecolour target, the case in which Palette also keeps that PLTE.
    if (sourceType != 3) {
        if (target.colorType == 2 || target.colorType == 6) return source.histogram;
        return std::nullopt;
    }
    if (target.colorType != 3) return std::nullopt;
    std::vector<uint32_t> counts(target.palette.size(), 0);
    // Only entries covered by both the palette and the histogram are counted.
    const int32_t entries =
        std::min<int32_t>(source.format.paletteCount, int32_t(source.histogram.size() / 2));
    for (int32_t i = 0; i < entries; ++i) {
        const Rgba16 colour = source.format.palette[i];
        // Entries are matched with == on the whole Rgba16, alpha included. Several source entries
        // that land on one target entry add their counts together.
        const auto to = std::find(target.palette.begin(), target.palette.end(), colour);
        if (to != target.palette.end())
            counts[size_t(to - target.palette.begin())] +=
                LoadBigEndian16(&source.histogram[2 * i]);
    }
    std::vector<uint16_t> samples;
    // Sums above 0xFFFF saturate, so they are not truncated.
    for (uint32_t count : counts) samples.push_back(uint16_t(std::min<uint32_t>(count, 0xFFFF)));
    return SampleBytes(samples);
}

std::optional<Body> Palette(const SourceChunks& source, const TargetFormat& target)
{
    if (target.colorType == 3) return PaletteBody(target.palette);
    // A suggested palette survives only from a non-palette source to a truecolour target.
    const bool keepsSuggested = source.format.colorType != 3 && !source.paletteBytes.empty() &&
                                (target.colorType == 2 || target.colorType == 6);
    if (keepsSuggested) return source.paletteBytes;
    return std::nullopt;
}

}  // namespace

int32_t BitsPerPixel(uint8_t colorType, uint8_t bitDepth)
{
    // For example, if SamplesPerPixel gives 3 for RGB, a depth of 8 yields 24.
    return SamplesPerPixel(colorType) * bitDepth;
}

int32_t PaletteIndexOf(const std::vector<Rgba16>& palette, Rgba16 colour)
{
    // Alpha is zeroed on both sides, so the first entry with the same red, green and blue wins.
    // The result is -1 when no entry matches.
    for (size_t i = 0; i < palette.size(); ++i)
        if (WithAlpha(palette[i], 0) == WithAlpha(colour, 0)) return int32_t(i);
    return -1;
}

std::optional<SourceChunks> ReadSourceChunks(TPNGObject& image, const TChunkIHDR& header)
{
    SourceChunks source;
    // headerDepth keeps the raw IHDR depth for scaling bKGD and tRNS samples. format.bitDepth
    // holds the packed form instead.
    source.headerDepth = header.BitDepth;
    source.format.colorType = header.ColorType;
    source.format.bitDepth = PackedBitDepth(header.BitDepth);
    // Chunks are read in file order, so a PLTE that comes earlier is parsed before tRNS and bKGD
    // look up palette entries. The first refused chunk aborts the whole read.
    for (TChunk* chunk : image.ChunkList())
        if (!ReadChunk(*chunk, source)) return std::nullopt;
    return source;
}

ChunkPlan PlanChunks(const SourceChunks& source, const TargetFormat& target,
                     const TChunkIHDR& header, uint8_t interlaceMode)
{
    // Each part is computed on its own from source and target, and an empty optional means that
    // chunk is left out.
    return {HeaderBody(target, header, interlaceMode),
            Palette(source, target),
            Transparency(target),
            Background(source, target),
            SignificantBits(source, target),
            Histogram(source, target)};
}

}  // namespace draxl
