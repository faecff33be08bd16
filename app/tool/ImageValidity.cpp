/*
 * Checks and repairs the chunk list of an image just read. CheckChunkStructure runs the steps in a
 * fixed order: chunk names, the header's filter method, the landmarks (no second header, at most
 * one palette and none after the image data), the palette's presence, palette trimming,
 * transparency, then ancillary chunks. Structural faults throw EDamagedImage through Refuse. A
 * faulty ancillary chunk is only dropped and noted. The Landmarks value is shared through the
 * steps, and trimming updates its entry count, so the transparency and ancillary checks compare
 * against the trimmed palette.
 */
#include "app/tool/ImageValidity.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>

#include "png/png.h"

namespace draxl {

namespace {

constexpr ChunkKind kIHDR = MakeKind("IHDR");
constexpr ChunkKind kPLTE = MakeKind("PLTE");
constexpr ChunkKind kIDAT = MakeKind("IDAT");
constexpr ChunkKind ktRNS = MakeKind("tRNS");
constexpr ChunkKind ksBIT = MakeKind("sBIT");
constexpr ChunkKind kbKGD = MakeKind("bKGD");
constexpr ChunkKind khIST = MakeKind("hIST");

[[noreturn]] void Refuse(const std::string& fault)
{
    throw EDamagedImage(fault);
}

// The name as it can be printed: other bytes as \xNN.
std::string Printable(const ChunkKind& kind)
{
    std::string name;
    for (const uint8_t byte : kind) {
        // Space, control bytes, DEL, bytes from 0x7F up and the backslash itself are escaped, so a
        // printed "\x" always marks an escape. Five bytes hold "\xNN" and its terminating zero.
        if (byte > ' ' && byte < 0x7F && byte != '\\') {
            name += static_cast<char>(byte);
            continue;
        }
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        name += escaped;
    }
    return name;
}

bool IsLetter(uint8_t byte)
{
    // ASCII ranges only, so the result does not depend on the locale.
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

bool IsIndexed(const TChunkIHDR& header)
{
    // Colour type 3 is the indexed (palette) type.
    return header.ColorType == 3;
}

// Where the palette and the image data stand in the chunk list; -1 when absent.
// Reading keeps one IDAT chunk for the whole image data.
struct Landmarks {
    // Index of the PLTE chunk, and its entry count in paletteEntries.
    int32_t palette = -1;
    // Index of the last IDAT chunk seen.
    int32_t data = -1;
    int32_t paletteEntries = 0;
};

void RefuseBadNames(const TPNGList& chunks)
{
    for (const TChunk* chunk : chunks)
        if (!std::all_of(chunk->Kind().begin(), chunk->Kind().end(), IsLetter))
            Refuse("a chunk named \"" + Printable(chunk->Kind()) +
                   "\" (chunk names are four letters)");
}

// The third letter's case is reserved: lower case names no chunk any
// version of the format knows.
bool HasReservedBit(const ChunkKind& kind)
{
    // In ASCII, bit 0x20 marks a lower-case letter. Names are already known to be letters here, so
    // the bit is a reliable case test; for example, 'd' is 0x64.
    return (kind[2] & 0x20) != 0;
}

void CheckHeader(const TChunkIHDR& header)
{
    // Only filter method 0 is accepted.
    if (header.FilterMethod != 0)
        Refuse("unknown filter method " + std::to_string(header.FilterMethod) +
               " in the header (IHDR)");
}

// A second header or palette, or a palette after the image data, leaves no
// one reading of the pixels.
Landmarks FindLandmarks(const TPNGList& chunks)
{
    Landmarks at;
    for (int32_t i = 0; i < chunks.ItemCount(); ++i) {
        const TChunk* chunk = chunks.Items(i);
        // A header chunk anywhere but index 0 is refused.
        if (chunk->Kind() == kIHDR && i > 0) Refuse("a second header (IHDR)");
        if (chunk->Kind() == kIDAT) at.data = i;
        if (chunk->Kind() != kPLTE) continue;
        if (at.palette >= 0) Refuse("a second palette (PLTE)");
        // A palette after the image data is refused only because at.data is already set when the
        // palette is reached.
        if (at.data >= 0) Refuse("the palette (PLTE) after the image data (IDAT)");
        at.palette = i;
        // The cast relies on a chunk of kind PLTE being a TChunkPLTE.
        at.paletteEntries = static_cast<const TChunkPLTE*>(chunk)->EntryCount;
    }
    return at;
}

void CheckPalette(const TChunkIHDR& header, const Landmarks& at)
{
    if (at.palette < 0) {
        if (IsIndexed(header)) Refuse("an indexed image without a palette (PLTE)");
        return;
    }
    // Bit 2 of the colour type means colour. Grey types 0 and 4 lack it, so a palette there is
    // refused.
    if (!(header.ColorType & 2)) Refuse("a palette (PLTE) in a grey image");
    if (at.paletteEntries == 0) Refuse("an empty palette (PLTE)");
}

// Entries past what the pixels can name are of no use: they go, as readers
// drop them too.
std::optional<std::string> TrimPalette(const TPNGList& chunks, const TChunkIHDR& header,
                                       Landmarks& at)
{
    // Worked example: a 2-bit indexed image can name 1 << 2 = 4 entries, so a 10-entry palette is
    // cut to 4. A non-indexed image returns on the next line.
    const int32_t usable = int32_t{1} << header.BitDepth;
    if (!IsIndexed(header) || at.paletteEntries <= usable) return std::nullopt;
    // The palette chunk itself is changed in place, so what is written holds only the usable
    // entries.
    static_cast<TChunkPLTE*>(chunks.Items(at.palette))->EntryCount = usable;
    const std::string note = "dropped the palette entries (PLTE) past the " +
                             std::to_string(usable) + " a " + std::to_string(header.BitDepth) +
                             "-bit image can use";
    // The shared count is updated so that tRNS and hIST sizes are checked against the trimmed
    // palette.
    at.paletteEntries = usable;
    return note;
}

// The transparency is what the tool thresholds: a table or key that readers
// take differently is refused, not guessed at.
void CheckTransparency(const TPNGList& chunks, const TChunkIHDR& header, const Landmarks& at)
{
    int32_t found = -1;
    // The whole list is scanned before anything else, so a second tRNS is refused wherever it
    // stands.
    for (int32_t i = 0; i < chunks.ItemCount(); ++i) {
        if (chunks.Items(i)->Kind() != ktRNS) continue;
        if (found >= 0) Refuse("a second transparency chunk (tRNS)");
        found = i;
    }
    if (found < 0) return;
    if (header.HasAlpha()) Refuse("transparency (tRNS) in an image with an alpha channel");
    // at.data is -1 when there is no IDAT, so any tRNS is refused in that case as well.
    if (found > at.data) Refuse("transparency (tRNS) after the image data (IDAT)");
    const int32_t size = chunks.Items(found)->BodySize();
    if (IsIndexed(header)) {
        if (found < at.palette) Refuse("transparency (tRNS) before the palette (PLTE)");
        // For example, with a 16-entry palette, a table of 1 to 16 bytes passes.
        if (size == 0 || size > at.paletteEntries)
            Refuse("transparency (tRNS) for " + std::to_string(size) +
                   " palette entries in an image of " + std::to_string(at.paletteEntries));
        return;
    }
    // Only types 0 and 2 reach this point: a grey key is one 16-bit sample (2 bytes), an RGB key
    // three such samples (6 bytes).
    const int32_t keySize = header.ColorType == 0 ? 2 : 6;
    if (size != keySize)
        Refuse("transparency (tRNS) of " + std::to_string(size) + " bytes where its key takes " +
               std::to_string(keySize));
}

enum class Place { BeforePalette, AfterPalette, BeforeData, Anywhere };

// Where a standard ancillary chunk may stand, whether it may repeat and its
// size (0 when it varies or follows the colour type).
struct AncillaryRule {
    ChunkKind kind;
    const char* meaning;
    bool repeats;
    Place place;
    int32_t size;
};

// A chunk's position in this table indexes the seen flags in DropMisfits, so entries may be added
// but their order must match that use.
constexpr AncillaryRule kAncillaryRules[] = {
    {MakeKind("gAMA"), "gamma", false, Place::BeforePalette, 4},
    {ksBIT, "significant bits", false, Place::BeforePalette, 0},
    {MakeKind("sRGB"), "colour space", false, Place::BeforePalette, 1},
    {MakeKind("iCCP"), "colour profile", false, Place::BeforePalette, 0},
    {kbKGD, "background colour", false, Place::AfterPalette, 0},
    {khIST, "palette histogram", false, Place::AfterPalette, 0},
    {MakeKind("pHYs"), "pixel size", false, Place::BeforeData, 9},
    {MakeKind("sPLT"), "suggested palette", true, Place::BeforeData, 0},
    {MakeKind("tIME"), "modification time", false, Place::Anywhere, 7},
};

std::optional<std::string> MisplacedWhy(const AncillaryRule& rule, int32_t index,
                                        const Landmarks& at)
{
    // Only tIME may follow the image data.
    if (rule.place != Place::Anywhere && at.data >= 0 && index > at.data)
        return "after the image data (IDAT)";
    if (rule.place == Place::BeforePalette && at.palette >= 0 && index > at.palette)
        return "after the palette (PLTE)";
    // With no palette at.palette is -1, so no index is ever before it and the rule passes.
    if (rule.place == Place::AfterPalette && index < at.palette) return "before the palette (PLTE)";
    if (rule.kind == khIST && at.palette < 0) return "no palette (PLTE) to count";
    return std::nullopt;
}

// sBIT values lie between 1 and the sample depth (8 for a palette's colours).
bool SignificantBitsFit(const TChunk& chunk, const TChunkIHDR& header)
{
    // A palette's colours are always 8-bit, whatever the index depth.
    const int depth = IsIndexed(header) ? 8 : header.BitDepth;
    return std::all_of(chunk.Body(), chunk.Body() + chunk.BodySize(),
                       [depth](uint8_t bits) { return bits >= 1 && bits <= depth; });
}

std::optional<std::string> ContentWhy(const AncillaryRule& rule, const TChunk& chunk,
                                      const TChunkIHDR& header, const Landmarks& at)
{
    // Worked example: a bKGD in colour type 2 takes its size from ColourTypeBodySize, which gives
    // 6.
    const std::optional<int32_t> size =
        rule.size != 0 ? std::optional(rule.size)
                       : ColourTypeBodySize(rule.kind, header.ColorType, at.paletteEntries);
    if (size && chunk.BodySize() != *size)
        return std::to_string(chunk.BodySize()) + " bytes where the image needs " +
               std::to_string(*size);
    if (rule.kind == ksBIT && !SignificantBitsFit(chunk, header))
        return "more bits than the samples have, or none";
    // The size check above has already made an indexed bKGD 1 byte long, so Body()[0] exists.
    if (rule.kind == kbKGD && IsIndexed(header) && chunk.Body()[0] >= at.paletteEntries)
        return "an entry the palette does not have";
    return std::nullopt;
}

// Drops what a reader would skip with a warning, so that what is written
// holds no chunk a strict reader rejects.
std::vector<std::string> DropMisfits(TPNGList& chunks, const TChunkIHDR& header,
                                     const Landmarks& at)
{
    std::vector<std::string> notes;
    std::vector<TChunk*> dropped;
    std::array<bool, std::size(kAncillaryRules)> seen{};
    for (int32_t i = 0; i < chunks.ItemCount(); ++i) {
        TChunk* chunk = chunks.Items(i);
        if (HasReservedBit(chunk->Kind())) {
            notes.push_back("dropped the chunk \"" + Printable(chunk->Kind()) +
                            "\": a lower-case third letter is reserved");
            dropped.push_back(chunk);
            continue;
        }
        const auto* rule = std::find_if(std::begin(kAncillaryRules), std::end(kAncillaryRules),
                                        [&](const auto& r) { return r.kind == chunk->Kind(); });
        if (rule == std::end(kAncillaryRules)) continue;
        bool& seenBefore = seen[size_t(rule - std::begin(kAncillaryRules))];
        std::optional<std::string> why =
            seenBefore && !rule->repeats ? "a second one" : MisplacedWhy(*rule, i, at);
        if (!why) why = ContentWhy(*rule, *chunk, header, at);
        // The flag is set even when the first one is dropped, so a well-placed gAMA after a
        // misplaced one is dropped as "a second one".
        seenBefore = true;
        if (!why) continue;
        notes.push_back("dropped the " + std::string(rule->meaning) + " chunk (" +
                        Printable(rule->kind) + "): " + *why);
        dropped.push_back(chunk);
    }
    // Deleting after the scan keeps the loop's indices and the positions held in at valid while it
    // runs.
    for (TChunk* chunk : dropped) chunks.DeleteChunk(chunk);
    return notes;
}

}  // namespace

EDamagedImage::EDamagedImage(const std::string& fault)
    : Exception("The PNG file is damaged: " + fault + ".")
{
}

std::optional<int32_t> ColourTypeBodySize(const ChunkKind& kind, uint8_t colorType,
                                          int32_t paletteEntries)
{
    const bool colour = (colorType & 2) != 0;
    const bool alpha = (colorType & 4) != 0;
    // sBIT has one byte per channel. For example, type 6 gives 3 + 1 = 4, and type 3 (bit 2 set)
    // gives 3.
    if (kind == ksBIT) return (colour ? 3 : 1) + (alpha ? 1 : 0);
    // bKGD is 1 byte (an index) for type 3, three 16-bit samples (6 bytes) for colour, and one (2
    // bytes) for grey.
    if (kind == kbKGD) return colorType == 3 ? 1 : colour ? 6 : 2;
    if (kind == khIST) return 2 * paletteEntries;
    return std::nullopt;
}

std::vector<std::string> CheckChunkStructure(TPNGObject& image)
{
    TPNGList& chunks = image.ChunkList();
    const TChunkIHDR& header = image.HeaderChunk();
    // The order matters: names come first so later messages can print them, and trimming precedes
    // the checks that read paletteEntries.
    RefuseBadNames(chunks);
    CheckHeader(header);
    Landmarks at = FindLandmarks(chunks);
    CheckPalette(header, at);
    const std::optional<std::string> trimmed = TrimPalette(chunks, header, at);
    CheckTransparency(chunks, header, at);
    std::vector<std::string> notes = DropMisfits(chunks, header, at);
    // The trim note goes first, as trimming happens before any chunk is dropped.
    if (trimmed) notes.insert(notes.begin(), *trimmed);
    return notes;
}

}  // namespace draxl
