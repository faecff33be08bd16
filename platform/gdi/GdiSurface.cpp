#include "platform/gdi/GdiSurface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "platform/gdi/RasterOps.h"

namespace draxl::gdi {

uint8_t* Surface::Row(int32_t y) const
{
    const int64_t stored = topDown ? y : int64_t{height} - 1 - y;
    return bits + static_cast<size_t>(stored) * static_cast<size_t>(stride);
}

Surface SurfaceOf(const BitmapObject* bitmap)
{
    Surface surface;
    if (bitmap == nullptr || bitmap->bits == nullptr) return surface;
    surface.bits = bitmap->bits;
    surface.width = bitmap->width;
    surface.height = bitmap->height;
    surface.stride = bitmap->stride;
    surface.bitCount = bitmap->bitCount;
    surface.topDown = bitmap->topDown;
    surface.rgb565 = bitmap->rgb565;
    surface.monochrome = bitmap->bitCount == 1 && !bitmap->isDibSection;
    surface.colors = bitmap->colors;
    surface.colorCount = bitmap->colorCount;
    return surface;
}

bool IsSupportedDibHeader(const BITMAPINFOHEADER& header)
{
    return IsTransferBitCount(header.biBitCount) && header.biCompression == BI_RGB &&
           header.biWidth > 0 && header.biHeight != 0 &&
           header.biHeight != std::numeric_limits<int32_t>::min() &&
           DibStride(header.biWidth, header.biBitCount) >= 0;
}

Surface SurfaceOfDib(const BITMAPINFO* info, const void* bits)
{
    Surface surface;
    if (info == nullptr || bits == nullptr || !IsSupportedDibHeader(info->bmiHeader))
        return surface;
    const BITMAPINFOHEADER& header = info->bmiHeader;
    surface.bits = static_cast<uint8_t*>(const_cast<void*>(bits));
    surface.width = header.biWidth;
    surface.height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    surface.topDown = header.biHeight < 0;
    surface.bitCount = header.biBitCount;
    surface.stride = static_cast<int32_t>(DibStride(header.biWidth, header.biBitCount));
    if (surface.bitCount <= 8) {
        const uint32_t full = 1u << surface.bitCount;
        const uint32_t used = header.biClrUsed;
        surface.colorCount = (used == 0 || used > full) ? full : used;
        surface.colors = info->bmiColors;
    }
    return surface;
}

uint32_t ReadValue(const Surface& surface, const uint8_t* row, int32_t x)
{
    switch (surface.bitCount) {
        case 1:
            return (row[x >> 3] >> (7 - (x & 7))) & 1;
        case 4:
            return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
        case 8:
            return row[x];
        case 16:
            return row[2 * x] | (row[2 * x + 1] << 8);
        case 24: {
            const uint8_t* p = row + 3 * static_cast<size_t>(x);
            return RGB(p[2], p[1], p[0]);
        }
        default: {
            const uint8_t* p = row + 4 * static_cast<size_t>(x);
            return RGB(p[2], p[1], p[0]);
        }
    }
}

void WriteValue(const Surface& surface, uint8_t* row, int32_t x, uint32_t value)
{
    switch (surface.bitCount) {
        case 1: {
            const int shift = 7 - (x & 7);
            uint8_t& byte = row[x >> 3];
            byte = static_cast<uint8_t>((byte & ~(1 << shift)) | ((value & 1) << shift));
            return;
        }
        case 4: {
            const int shift = (x & 1) ? 0 : 4;
            uint8_t& byte = row[x >> 1];
            byte = static_cast<uint8_t>((byte & ~(15 << shift)) | ((value & 15) << shift));
            return;
        }
        case 8:
            row[x] = static_cast<uint8_t>(value);
            return;
        case 16:
            row[2 * x] = static_cast<uint8_t>(value);
            row[2 * x + 1] = static_cast<uint8_t>(value >> 8);
            return;
        default: {
            // The fourth byte of 32-bit pixels is left as it is.
            uint8_t* p = row + static_cast<size_t>(surface.bitCount / 8) * static_cast<size_t>(x);
            p[0] = GetBValue(value);
            p[1] = GetGValue(value);
            p[2] = GetRValue(value);
        }
    }
}

namespace {

uint8_t Expand5(uint32_t v)
{
    return static_cast<uint8_t>((v << 3) | (v >> 2));
}
uint8_t Expand6(uint32_t v)
{
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}

uint32_t Pack16(const Surface& surface, COLORREF colour)
{
    const uint32_t r = GetRValue(colour) >> 3;
    const uint32_t b = GetBValue(colour) >> 3;
    if (surface.rgb565) return (r << 11) | ((GetGValue(colour) >> 2) << 5) | b;
    return (r << 10) | ((GetGValue(colour) >> 3) << 5) | b;
}

COLORREF TableColour(const RGBQUAD& entry)
{
    return RGB(entry.rgbRed, entry.rgbGreen, entry.rgbBlue);
}

uint32_t NearestIndex(const Surface& surface, COLORREF colour)
{
    uint32_t best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (uint32_t i = 0; i < surface.colorCount && bestDistance > 0; ++i) {
        const RGBQUAD& e = surface.colors[i];
        const int distance = ColourDistance(e.rgbRed, e.rgbGreen, e.rgbBlue, colour);
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// Nearest table indices of the colours met so far. Images bring many
// colours back again and again (indexed images at most 256), and a search
// goes through the whole table.
class NearestIndexCache {
public:
    explicit NearestIndexCache(const Surface& table) : table_(table) {}

    uint32_t Find(COLORREF colour)
    {
        if (slots_.empty()) slots_.assign(kSlots, Slot{});
        Slot& slot = slots_[(colour * 0x9E3779B1u) >> (32 - kSlotBits)];
        if (slot.colour != colour) slot = {colour, NearestIndex(table_, colour)};
        return slot.index;
    }

private:
    static constexpr int kSlotBits = 12;
    static constexpr size_t kSlots = size_t{1} << kSlotBits;
    struct Slot {
        COLORREF colour = CLR_INVALID;  // no colour has its top byte set
        uint32_t index = 0;
    };
    const Surface& table_;
    std::vector<Slot> slots_;  // made on the first search
};

uint32_t ValueMask(uint16_t bitCount)
{
    return bitCount >= 24 ? 0xFFFFFFu : (1u << bitCount) - 1;
}

}  // namespace

COLORREF ValueToColour(const Surface& surface, uint32_t value)
{
    // Tables hold an entry for every index the bit count allows, used or not.
    if (surface.Indexed())
        return surface.colors != nullptr ? TableColour(surface.colors[value]) : 0;
    if (surface.bitCount == 16) {
        if (surface.rgb565)
            return RGB(Expand5((value >> 11) & 31), Expand6((value >> 5) & 63),
                       Expand5(value & 31));
        return RGB(Expand5((value >> 10) & 31), Expand5((value >> 5) & 31), Expand5(value & 31));
    }
    return value & 0xFFFFFF;
}

namespace {
bool genericOnly = false;
}  // namespace

GenericTransfersOnly::GenericTransfersOnly() : previous_(genericOnly)
{
    genericOnly = true;
}

GenericTransfersOnly::~GenericTransfersOnly()
{
    genericOnly = previous_;
}

bool IsKnownRop(uint32_t rop)
{
    return rop == SRCCOPY || rop == SRCAND || rop == SRCPAINT || rop == NOTSRCCOPY;
}

namespace {

// One dimension of a transfer, both ranges normalised to a non-negative count.
struct Axis {
    int64_t destStart = 0;
    int64_t destCount = 0;
    int64_t sourceStart = 0;
    int64_t sourceCount = 0;
    bool mirror = false;
    int64_t clipStart = 0;  // destination coordinates inside the destination
    int64_t clipEnd = 0;

    // Position in the destination range of destination coordinate c.
    int64_t Logical(int64_t c) const
    {
        return mirror ? destStart + destCount - 1 - c : c - destStart;
    }
};

Axis MakeAxis(int64_t destOrigin, int64_t destExtent, int64_t sourceOrigin, int64_t sourceExtent,
              int32_t destSize)
{
    Axis axis;
    if (destExtent < 0) {
        destOrigin += destExtent;
        destExtent = -destExtent;
        axis.mirror = !axis.mirror;
    }
    if (sourceExtent < 0) {
        sourceOrigin += sourceExtent;
        sourceExtent = -sourceExtent;
        axis.mirror = !axis.mirror;
    }
    axis.destStart = destOrigin;
    axis.destCount = destExtent;
    axis.sourceStart = sourceOrigin;
    axis.sourceCount = sourceExtent;
    axis.clipStart = std::max<int64_t>(destOrigin, 0);
    axis.clipEnd = std::min<int64_t>(destOrigin + destExtent, destSize);
    return axis;
}

// Offset in the source range of the pixel that holds the centre of position
// i of the destination range.
int64_t NearestOffset(const Axis& axis, int64_t i)
{
    return static_cast<int64_t>((2 * __int128{i} + 1) * axis.sourceCount / (2 * axis.destCount));
}

// Source coordinate whose pixel centre is nearest to that of each clipped
// destination coordinate; -1 where it falls outside the source.
std::vector<int32_t> NearestMap(const Axis& axis, int32_t sourceSize)
{
    std::vector<int32_t> map;
    map.reserve(static_cast<size_t>(axis.clipEnd - axis.clipStart));
    for (int64_t c = axis.clipStart; c < axis.clipEnd; ++c) {
        const int64_t s = axis.sourceStart + NearestOffset(axis, axis.Logical(c));
        map.push_back(s >= 0 && s < sourceSize ? static_cast<int32_t>(s) : -1);
    }
    return map;
}

struct Tap {
    int32_t index;
    double weight;
};

// Source pixels and their weights for each clipped destination coordinate:
// the covered area when shrinking; when enlarging, each source pixel fills
// its block of destination pixels, so no colour bleeds into its neighbours.
struct Taps {
    std::vector<size_t> start;  // per destination coordinate, one past the end at the back
    std::vector<Tap> taps;
};

void AddTap(Taps& taps, const Axis& axis, int64_t k, double weight, int32_t sourceSize)
{
    const int64_t s = axis.sourceStart + k;
    if (weight > 0 && s >= 0 && s < sourceSize)
        taps.taps.push_back({static_cast<int32_t>(s), weight});
}

void AreaTaps(Taps& taps, const Axis& axis, int64_t i, int32_t sourceSize)
{
    const double scale =
        static_cast<double>(axis.sourceCount) / static_cast<double>(axis.destCount);
    const double from = static_cast<double>(i) * scale;
    const double to = static_cast<double>(i + 1) * scale;
    const int64_t first =
        std::max<int64_t>(static_cast<int64_t>(std::floor(from)), -axis.sourceStart);
    const int64_t last = std::min<int64_t>(static_cast<int64_t>(std::ceil(to)) - 1,
                                           int64_t{sourceSize} - 1 - axis.sourceStart);
    for (int64_t k = first; k <= last; ++k) {
        const double weight =
            std::min(to, static_cast<double>(k + 1)) - std::max(from, static_cast<double>(k));
        AddTap(taps, axis, k, weight, sourceSize);
    }
}

Taps ResampleTaps(const Axis& axis, int32_t sourceSize)
{
    Taps taps;
    const bool shrinking = axis.sourceCount >= axis.destCount;
    for (int64_t c = axis.clipStart; c < axis.clipEnd; ++c) {
        taps.start.push_back(taps.taps.size());
        const int64_t i = axis.Logical(c);
        if (shrinking)
            AreaTaps(taps, axis, i, sourceSize);
        else
            AddTap(taps, axis, NearestOffset(axis, i), 1.0, sourceSize);
    }
    taps.start.push_back(taps.taps.size());
    return taps;
}

// An axis's weights as whole 256ths of a pixel, with each destination
// coordinate's sum of them; possible when every weight is such a multiple
// and no coordinate gathers more than 2^20 of them. Every product and sum
// of a resampled pixel is then exact in a double, so sums in integers, taken
// in any order, give the same colours.
struct WholeWeights {
    std::vector<uint32_t> units;   // per tap
    std::vector<uint64_t> totals;  // per destination coordinate

    bool Make(const Taps& taps)
    {
        constexpr double kUnitsPerPixel = 256;
        constexpr uint64_t kMaxTotal = uint64_t{1} << 20;
        units.reserve(taps.taps.size());
        for (const Tap& tap : taps.taps) {
            const double scaled = tap.weight * kUnitsPerPixel;
            if (scaled != std::floor(scaled) || scaled > kMaxTotal) return false;
            units.push_back(static_cast<uint32_t>(scaled));
        }
        totals.reserve(taps.start.size());
        for (size_t i = 0; i + 1 < taps.start.size(); ++i) {
            uint64_t total = 0;
            for (size_t t = taps.start[i]; t < taps.start[i + 1]; ++t) total += units[t];
            if (total > kMaxTotal) return false;
            totals.push_back(total);
        }
        return true;
    }
};

class Transferer {
public:
    Transferer(const Surface& dest, const Surface& source, const Transfer& transfer)
        : dest_(dest), source_(source), transfer_(transfer), mask_(ValueMask(dest.bitCount))
    {
        if (source.monochrome && !dest.monochrome) {
            // Monochrome bits take the colours the destination context gives them.
            monoTable_[0] = Quad(transfer.monoZero);
            monoTable_[1] = Quad(transfer.monoOne);
            source_.colors = monoTable_;
            source_.colorCount = 2;
        }
        copyIndices_ = transfer.copyIndices && source.Indexed() && dest.Indexed();
        x_ = MakeAxis(transfer.dest.x, transfer.dest.width, transfer.source.x,
                      transfer.source.width, dest.width);
        y_ = MakeAxis(transfer.dest.y, transfer.dest.height, transfer.source.y,
                      transfer.source.height, dest.height);
    }

    void Run()
    {
        if (x_.destCount == 0 || y_.destCount == 0 || x_.sourceCount == 0 || y_.sourceCount == 0)
            return;
        if (x_.clipStart >= x_.clipEnd || y_.clipStart >= y_.clipEnd) return;
        const bool sameSize = x_.destCount == x_.sourceCount && y_.destCount == y_.sourceCount;
        // A resampled pixel could mix the key colour into its neighbours.
        if (!transfer_.halftone || sameSize || source_.monochrome || dest_.monochrome ||
            transfer_.skipKey)
            return RunNearest();
        // Where no axis is reduced each pixel has one source pixel of weight
        // one, which is the nearest one: its colour is copied as it is.
        const bool reduces = x_.sourceCount > x_.destCount || y_.sourceCount > y_.destCount;
        if (reduces || copyIndices_ || genericOnly) return RunResampled();
        byColour_ = true;
        RunNearest();
    }

private:
    static RGBQUAD Quad(COLORREF c) { return RGBQUAD{GetBValue(c), GetGValue(c), GetRValue(c), 0}; }

    void RunNearest()
    {
        const std::vector<int32_t> columns = NearestMap(x_, source_.width);
        const std::vector<int32_t> rows = NearestMap(y_, source_.height);
        const CopyRow copyRow = ChooseCopyRow();
        for (int64_t y = y_.clipStart; y < y_.clipEnd; ++y) {
            const int32_t sy = rows[static_cast<size_t>(y - y_.clipStart)];
            if (sy < 0) continue;
            (this->*copyRow)(dest_.Row(static_cast<int32_t>(y)), source_.Row(sy), columns);
        }
    }

    // Copies one row of the clipped destination from the source pixels that
    // columns names (-1: none).
    using CopyRow = void (Transferer::*)(uint8_t*, const uint8_t*, const std::vector<int32_t>&);

    // Plain copies of colours get a row routine without a decision on
    // formats for each pixel.
    CopyRow ChooseCopyRow() const
    {
        if (transfer_.rop != SRCCOPY || transfer_.skipKey) return &Transferer::CopyAnyRow;
        const bool sameFormat = dest_.bitCount == source_.bitCount &&
                                dest_.rgb565 == source_.rgb565 &&
                                (!source_.Indexed() || copyIndices_);
        // Whole pixels are what such a copy gives, not just a faster way to it.
        if (sameFormat && !byColour_ && dest_.bitCount >= 8 && x_.destCount == x_.sourceCount &&
            !x_.mirror)
            return &Transferer::CopyWholePixels;
        if (genericOnly || dest_.bitCount < 24 || (source_.Indexed() && source_.colors == nullptr))
            return &Transferer::CopyAnyRow;
        const bool toThree = dest_.bitCount == 24;
        switch (source_.bitCount) {
            case 8:
                return toThree ? &Transferer::CopyTableColours<3>
                               : &Transferer::CopyTableColours<4>;
            case 24:
                return toThree ? &Transferer::CopyColours<3, 3> : &Transferer::CopyColours<3, 4>;
            case 32:
                return toThree ? &Transferer::CopyColours<4, 3> : &Transferer::CopyColours<4, 4>;
            default:
                return &Transferer::CopyAnyRow;
        }
    }

    // Colours of an 8-bit source's table, as blue, green and red bytes; the
    // same for every row.
    template <size_t DestBytes>
    void CopyTableColours(uint8_t* destRow, const uint8_t* sourceRow,
                          const std::vector<int32_t>& columns)
    {
        uint8_t* to = destRow + static_cast<size_t>(x_.clipStart) * DestBytes;
        for (const int32_t sx : columns) {
            if (sx >= 0) std::memcpy(to, &source_.colors[sourceRow[sx]], 3);
            to += DestBytes;
        }
    }

    void CopyAnyRow(uint8_t* destRow, const uint8_t* sourceRow, const std::vector<int32_t>& columns)
    {
        for (int64_t x = x_.clipStart; x < x_.clipEnd; ++x) {
            const int32_t sx = columns[static_cast<size_t>(x - x_.clipStart)];
            if (sx < 0) continue;
            const uint32_t value = ReadValue(source_, sourceRow, sx);
            if (transfer_.skipKey && ValueToColour(source_, value) == transfer_.key) continue;
            Put(destRow, static_cast<int32_t>(x), DestValue(value));
        }
    }

    // Same format, same width, not mirrored: the source columns in reach
    // are one run, copied whole, a 32-bit pixel's fourth byte included.
    void CopyWholePixels(uint8_t* destRow, const uint8_t* sourceRow,
                         const std::vector<int32_t>& columns)
    {
        const auto first =
            std::find_if(columns.begin(), columns.end(), [](int32_t sx) { return sx >= 0; });
        if (first == columns.end()) return;
        const auto end = std::find(first, columns.end(), -1);
        const size_t pixelBytes = dest_.bitCount / 8;
        const auto x = static_cast<size_t>(x_.clipStart + (first - columns.begin()));
        std::memcpy(destRow + x * pixelBytes, sourceRow + static_cast<size_t>(*first) * pixelBytes,
                    static_cast<size_t>(end - first) * pixelBytes);
    }

    // Blue, green and red of 24- or 32-bit pixels; a 32-bit destination
    // keeps its fourth byte.
    template <size_t SourceBytes, size_t DestBytes>
    void CopyColours(uint8_t* destRow, const uint8_t* sourceRow,
                     const std::vector<int32_t>& columns)
    {
        uint8_t* to = destRow + static_cast<size_t>(x_.clipStart) * DestBytes;
        for (const int32_t sx : columns) {
            if (sx >= 0) std::memcpy(to, sourceRow + static_cast<size_t>(sx) * SourceBytes, 3);
            to += DestBytes;
        }
    }

    void RunResampled()
    {
        const Taps columns = ResampleTaps(x_, source_.width);
        const Taps rows = ResampleTaps(y_, source_.height);
        const bool plainColours = transfer_.rop == SRCCOPY && dest_.bitCount >= 24 && !genericOnly;
        const size_t sourceBytes = source_.bitCount == 32 ? 4 : source_.bitCount == 24 ? 3 : 0;
        if (!plainColours || sourceBytes == 0) return ResampleRows<0>(rows, columns);
        WholeWeights rowWeights, columnWeights;
        if (rowWeights.Make(rows) && columnWeights.Make(columns)) {
            if (sourceBytes == 4) return ResampleWhole<4>(rows, columns, rowWeights, columnWeights);
            return ResampleWhole<3>(rows, columns, rowWeights, columnWeights);
        }
        if (sourceBytes == 4) return ResampleRows<4>(rows, columns);
        ResampleRows<3>(rows, columns);
    }

    // Sums of whole weights, separated: each source row needed is summed
    // across once into the destination's columns, then the rows are summed.
    // A colour is (2 S + T) div 2 T, which is what the doubles round to:
    // below 256 and never closer than 1 / 2 T to a whole number unless it is
    // one, far more than a double's error there.
    template <size_t SourceBytes>
    void ResampleWhole(const Taps& rows, const Taps& columns, const WholeWeights& rowWeights,
                       const WholeWeights& columnWeights)
    {
        const auto width = static_cast<size_t>(x_.clipEnd - x_.clipStart);
        // The last few source rows summed across, blue, green and red per column.
        constexpr size_t kKept = 8;
        std::vector<uint32_t> across(kKept * 3 * width);
        int32_t keptRow[kKept];
        std::fill(std::begin(keptRow), std::end(keptRow), -1);
        std::vector<uint64_t> sums(3 * width);
        for (int64_t y = y_.clipStart; y < y_.clipEnd; ++y) {
            const auto yi = static_cast<size_t>(y - y_.clipStart);
            std::fill(sums.begin(), sums.end(), 0);
            for (size_t r = rows.start[yi]; r < rows.start[yi + 1]; ++r) {
                const int32_t sy = rows.taps[r].index;
                uint32_t* line = &across[static_cast<size_t>(sy) % kKept * 3 * width];
                if (keptRow[sy % kKept] != sy) {
                    SumAcross<SourceBytes>(source_.Row(sy), columns, columnWeights, line);
                    keptRow[sy % kKept] = sy;
                }
                const uint64_t weight = rowWeights.units[r];
                for (size_t i = 0; i < 3 * width; ++i) sums[i] += weight * line[i];
            }
            uint8_t* to = dest_.Row(static_cast<int32_t>(y)) +
                          static_cast<size_t>(x_.clipStart) * (dest_.bitCount / 8);
            for (size_t xi = 0; xi < width; ++xi, to += dest_.bitCount / 8) {
                const uint64_t total = rowWeights.totals[yi] * columnWeights.totals[xi];
                if (total == 0) continue;
                for (size_t channel = 0; channel < 3; ++channel) {
                    const uint64_t value = (2 * sums[3 * xi + channel] + total) / (2 * total);
                    to[channel] = static_cast<uint8_t>(std::min<uint64_t>(value, 255));
                }
            }
        }
    }

    template <size_t SourceBytes>
    void SumAcross(const uint8_t* sourceRow, const Taps& columns, const WholeWeights& weights,
                   uint32_t* line) const
    {
        const size_t width = columns.start.size() - 1;
        for (size_t xi = 0; xi < width; ++xi) {
            uint32_t blue = 0, green = 0, red = 0;
            for (size_t c = columns.start[xi]; c < columns.start[xi + 1]; ++c) {
                const uint8_t* p =
                    sourceRow + static_cast<size_t>(columns.taps[c].index) * SourceBytes;
                const uint32_t weight = weights.units[c];
                blue += weight * p[0];
                green += weight * p[1];
                red += weight * p[2];
            }
            line[3 * xi] = blue;
            line[3 * xi + 1] = green;
            line[3 * xi + 2] = red;
        }
    }

    // SourceBytes 3 or 4: blue, green and red bytes are read and written as
    // they are; 0: any format, through its values. The sums are the same
    // either way, in the same order, so the same colours come out.
    template <size_t SourceBytes>
    void ResampleRows(const Taps& rows, const Taps& columns)
    {
        for (int64_t y = y_.clipStart; y < y_.clipEnd; ++y) {
            const auto yi = static_cast<size_t>(y - y_.clipStart);
            uint8_t* destRow = dest_.Row(static_cast<int32_t>(y));
            for (int64_t x = x_.clipStart; x < x_.clipEnd; ++x) {
                const auto xi = static_cast<size_t>(x - x_.clipStart);
                COLORREF colour = 0;
                if (!Average<SourceBytes>(rows, yi, columns, xi, colour)) continue;
                if constexpr (SourceBytes == 0) {
                    Put(destRow, static_cast<int32_t>(x), ColourValue(colour));
                } else {
                    uint8_t* to = destRow + static_cast<size_t>(x) * (dest_.bitCount / 8);
                    to[0] = GetBValue(colour);
                    to[1] = GetGValue(colour);
                    to[2] = GetRValue(colour);
                }
            }
        }
    }

    template <size_t SourceBytes>
    COLORREF SourceColour(const uint8_t* row, int32_t x) const
    {
        if constexpr (SourceBytes == 0) {
            return ValueToColour(source_, ReadValue(source_, row, x));
        } else {
            const uint8_t* p = row + static_cast<size_t>(x) * SourceBytes;
            return RGB(p[2], p[1], p[0]);
        }
    }

    template <size_t SourceBytes>
    bool Average(const Taps& rows, size_t yi, const Taps& columns, size_t xi,
                 COLORREF& colour) const
    {
        double sum[3] = {0, 0, 0};
        double total = 0;
        for (size_t r = rows.start[yi]; r < rows.start[yi + 1]; ++r) {
            const Tap& row = rows.taps[r];
            const uint8_t* sourceRow = source_.Row(row.index);
            for (size_t c = columns.start[xi]; c < columns.start[xi + 1]; ++c) {
                const Tap& column = columns.taps[c];
                const double weight = row.weight * column.weight;
                const COLORREF s = SourceColour<SourceBytes>(sourceRow, column.index);
                sum[0] += weight * GetRValue(s);
                sum[1] += weight * GetGValue(s);
                sum[2] += weight * GetBValue(s);
                total += weight;
            }
        }
        if (total <= 0) return false;
        auto channel = [&](double v) {
            return static_cast<uint8_t>(std::min(255.0, v / total + 0.5));
        };
        colour = RGB(channel(sum[0]), channel(sum[1]), channel(sum[2]));
        return true;
    }

    uint32_t DestValue(uint32_t sourceValue)
    {
        if (copyIndices_) return sourceValue & mask_;
        if (dest_.monochrome && source_.monochrome) return sourceValue & 1;
        const COLORREF colour = ValueToColour(source_, sourceValue);
        if (dest_.monochrome && transfer_.monoByKey) return colour == (transfer_.key & 0xFFFFFF);
        return ColourValue(colour);
    }

    uint32_t ColourValue(COLORREF colour)
    {
        if (dest_.Indexed()) return nearest_.Find(colour);
        if (dest_.bitCount == 16) return Pack16(dest_, colour);
        return colour;
    }

    void Put(uint8_t* row, int32_t x, uint32_t value)
    {
        switch (transfer_.rop) {
            case SRCAND:
                value &= ReadValue(dest_, row, x);
                break;
            case SRCPAINT:
                value |= ReadValue(dest_, row, x);
                break;
            case NOTSRCCOPY:
                value = ~value & mask_;
                break;
            default:
                break;
        }
        WriteValue(dest_, row, x, value);
    }

    const Surface& dest_;
    Surface source_;
    const Transfer& transfer_;
    uint32_t mask_;
    bool copyIndices_ = false;
    // Colours are copied, never whole pixels: a 32-bit pixel keeps its fourth
    // byte and a 16-bit one its unused bit, as a resampled pixel does.
    bool byColour_ = false;
    RGBQUAD monoTable_[2] = {};
    Axis x_;
    Axis y_;
    NearestIndexCache nearest_{dest_};
};

}  // namespace

// A shortage of memory for the coordinate maps fails the transfer, as the
// platform's blits fail.
bool TransferPixels(const Surface& dest, const Surface& source, const Transfer& transfer)
{
    if (!IsKnownRop(transfer.rop) || !dest.Valid() || !source.Valid()) return false;
    try {
        if (dest.bits != source.bits) {
            Transferer(dest, source, transfer).Run();
            return true;
        }
        // Within one bitmap the source is read as it was before the transfer.
        const size_t bytes = size_t(source.stride) * size_t(source.height);
        std::vector<uint8_t> before(source.bits, source.bits + bytes);
        Surface snapshot = source;
        snapshot.bits = before.data();
        Transferer(dest, snapshot, transfer).Run();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace draxl::gdi
