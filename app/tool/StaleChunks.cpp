/*
 * Keeps unknown chunks whose safe-to-copy bit is clear from outliving a changed image.
 * StaleChunkGuard digests the image before the tool works on it, but only when such a chunk is
 * present. DropFrom digests the result the same way and deletes those chunks when the two digests
 * differ. The digest covers the header as it will be written, an indexed image's palette, the tRNS
 * table and every row of every sample plane.
 */
#include "app/tool/StaleChunks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>

#include "png/png.h"

namespace draxl {

namespace {

// Every chunk type of the format's standard, the animation's included: the
// tool keeps these consistent with a changed image by their own rules.
constexpr ChunkKind kStandardKinds[] = {
    MakeKind("IHDR"), MakeKind("PLTE"), MakeKind("IDAT"), MakeKind("IEND"), MakeKind("acTL"),
    MakeKind("fcTL"), MakeKind("fdAT"), MakeKind("cHRM"), MakeKind("cICP"), MakeKind("gAMA"),
    MakeKind("iCCP"), MakeKind("mDCV"), MakeKind("cLLI"), MakeKind("sBIT"), MakeKind("sRGB"),
    MakeKind("bKGD"), MakeKind("hIST"), MakeKind("tRNS"), MakeKind("eXIf"), MakeKind("pHYs"),
    MakeKind("sPLT"), MakeKind("tIME"), MakeKind("iTXt"), MakeKind("tEXt"), MakeKind("zTXt"),
};

bool HoldsStaleOnChange(const TPNGObject& image)
{
    return std::any_of(image.ChunkList().begin(), image.ChunkList().end(),
                       [](const TChunk* chunk) { return IsStaleOnChange(chunk->Kind()); });
}

// A 64-bit digest of what decides the written image. Each step is a
// bijection of the running value, so a single differing word always shows.
class Digest {
public:
    // The multiplier is odd, so the multiply, like the xor and the rotate, can be undone modulo
    // 2^64.
    void Add(uint64_t word) { value_ = std::rotl((value_ ^ word) * 0x9E3779B97F4A7C15u, 31); }
    void Add(const uint8_t* bytes, size_t count)
    {
        // For 10 bytes this adds one full word, then a word holding the last 2 bytes and six zero
        // bytes.
        for (; count >= 8; count -= 8, bytes += 8) {
            uint64_t word;
            std::memcpy(&word, bytes, 8);
            Add(word);
        }
        // A tail word is added even when count is 0 or a multiple of 8.
        uint64_t tail = 0;
        std::memcpy(&tail, bytes, count);
        Add(tail);
    }
    uint64_t Value() const { return value_; }

private:
    uint64_t value_ = 0x243F6A8885A308D3u;
};

// Writing turns a 2-bit image into the 4-bit one its planes hold, its grey
// key included, so an image digests alike before and after it was written.
bool WrittenWider(const TChunkIHDR& header)
{
    return header.BitDepth == 2;
}

void AddHeader(Digest& digest, const TPNGObject& image, bool noInterlace)
{
    const TChunkIHDR& header = image.HeaderChunk();
    // Width goes in the high 32 bits and height in the low, so the pair takes one word.
    digest.Add(uint64_t(uint32_t(header.Width)) << 32 | uint32_t(header.Height));
    const uint8_t depth = WrittenWider(header) ? 4 : header.BitDepth;
    // The guard digests the image before the change with noInterlace false, so a result that will
    // be written without interlacing must digest its interlace as 0 to match.
    const uint8_t interlace = noInterlace ? 0 : image.InterlaceMode;
    const uint8_t fields[] = {depth, header.ColorType, header.CompressionMethod,
                              header.FilterMethod, interlace};
    digest.Add(fields, sizeof fields);
}

// An indexed image's colours are its palette's; other images' palettes are
// only suggestions the tool never changes.
void AddPaletteAndTransparency(Digest& digest, const TPNGObject& image)
{
    const auto* palette = image.ChunkList().FindChunk<TChunkPLTE>();
    if (palette != nullptr && image.HeaderChunk().ColorType == 3)
        for (int32_t i = 0; i < palette->EntryCount; ++i)
            digest.Add(palette->PaletteEntry(uint8_t(i)));
    const auto* transparency = image.ChunkList().FindChunk<TChunktRNS>();
    // An absent tRNS adds 0, and a present one adds its size plus 1, so an empty tRNS still
    // digests apart from none.
    if (transparency == nullptr) return digest.Add(uint64_t{0});
    const auto size = std::clamp<int32_t>(transparency->BodySize(), 0, 256);
    std::array<uint8_t, 256> table = transparency->AlphaTable;
    // A 2-bit grey key written at 4 bits scales by 5 (0..3 to 0..15): a key with low byte 2 is
    // digested as 10.
    if (WrittenWider(image.HeaderChunk()) && image.HeaderChunk().ColorType == 0 && table[0] == 0 &&
        table[1] <= 3)
        table[1] = uint8_t(table[1] * 5);
    digest.Add(uint64_t(size) + 1);
    digest.Add(table.data(), size_t(size));
}

void AddSamples(Digest& digest, const TPNGObject& image)
{
    const TChunkIHDR& header = image.HeaderChunk();
    // Without matching planes only the header, palette and transparency decide the digest.
    if (!header.HasPlanes() || !header.ColorPlaneMatchesFields()) return;
    // For Width 5 and BitCount 4: (20 + 7) / 8 = 3 bytes, with the padding bits of the last byte
    // included.
    const size_t colourBytes = (size_t(header.Width) * header.BitCount() + 7) / 8;
    const auto width = size_t(header.Width);
    for (int32_t y = 0; y < header.Height; ++y) {
        digest.Add(image.ImageRow(y), colourBytes);
        if (const uint8_t* low = image.ExtraRow(y)) digest.Add(low, colourBytes);
        // The alpha planes take one byte per pixel, so Width bytes per row.
        if (const uint8_t* alpha = image.AlphaRow(y)) digest.Add(alpha, width);
        if (const uint8_t* alphaLow = image.AlphaLowRow(y)) digest.Add(alphaLow, width);
    }
}

uint64_t DigestOf(const TPNGObject& image, bool noInterlace)
{
    Digest digest;
    // An image without a header digests as the starting value alone.
    if (!image.HasHeader()) return digest.Value();
    AddHeader(digest, image, noInterlace);
    AddPaletteAndTransparency(digest, image);
    AddSamples(digest, image);
    return digest.Value();
}

std::string TypeText(const ChunkKind& kind)
{
    return {kind.begin(), kind.end()};
}

}  // namespace

bool IsStaleOnChange(const ChunkKind& kind)
{
    // Bit 0x20 of a letter is set for lower case, so a clear bit means an upper-case fourth
    // letter.
    const bool safeToCopy = (kind[3] & 0x20) != 0;
    return !safeToCopy && std::find(std::begin(kStandardKinds), std::end(kStandardKinds), kind) ==
                              std::end(kStandardKinds);
}

StaleChunkGuard::StaleChunkGuard(const TPNGObject& before)
{
    // When no such chunk is present before_ stays empty, and DropFrom then drops nothing.
    if (HoldsStaleOnChange(before)) before_ = DigestOf(before, false);
}

std::vector<std::string> StaleChunkGuard::DropFrom(TPNGObject& image, bool noInterlace) const
{
    // It drops nothing when no chunk was seen before, when none is present now, or when the
    // digests match.
    if (!before_ || !HoldsStaleOnChange(image) || DigestOf(image, noInterlace) == *before_)
        return {};
    // The chunks are collected first and deleted afterwards, so the list is not changed while it
    // is being walked.
    std::vector<TChunk*> stale;
    std::vector<std::string> types;
    for (TChunk* chunk : image.ChunkList()) {
        if (!IsStaleOnChange(chunk->Kind())) continue;
        stale.push_back(chunk);
        types.push_back(TypeText(chunk->Kind()));
    }
    for (TChunk* chunk : stale) image.ChunkList().DeleteChunk(chunk);
    return types;
}

std::string StaleChunkNote(const std::string& type)
{
    return "dropped chunk " + type + ", which describes the image before the change";
}

}  // namespace draxl
