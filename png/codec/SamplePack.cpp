/*
 * Turns the decoder's plane rows back into PNG scanline bytes. SelectPackers maps a colour type
 * and bit depth to a pair of function pointers, a whole-row packer and an Adam7 pass packer, and
 * both public selectors read from that one pair. Each pixel struct's Put writes one pixel's
 * samples and returns the next output position, and PackSpan calls it for every column from a
 * first column by a fixed step, writing the results contiguously. Grey and palette planes of 1, 4
 * or 8 bits skip Put: they are copied whole or repacked bit by bit.
 */
#include "png/codec/SamplePack.h"

#include <cstddef>
#include <cstring>
#include <utility>

namespace draxl {

namespace {

// Pixel layouts. Put appends the PNG samples of plane pixel x and returns the
// next output position. Colour planes hold blue, green, red; 16-bit samples
// take their low byte from the extra plane, mapped like the high byte since
// decoding mapped both; alpha is never mapped.
struct Grey16 {
    static uint8_t* Put(const uint8_t*, const PlaneRows& rows, int32_t x, uint8_t* out)
    {
        out[0] = rows.color[x];
        out[1] = rows.extra[x];
        return out + 2;
    }
};

struct GreyAlpha8 {
    static uint8_t* Put(const uint8_t*, const PlaneRows& rows, int32_t x, uint8_t* out)
    {
        out[0] = rows.color[x];
        out[1] = rows.alpha[x];
        return out + 2;
    }
};

struct GreyAlpha16 {
    static uint8_t* Put(const uint8_t*, const PlaneRows& rows, int32_t x, uint8_t* out)
    {
        out[0] = rows.color[x];
        out[1] = rows.extra[x];
        out[2] = rows.alpha[x];
        out[3] = rows.alphaLow[x];
        return out + 4;
    }
};

struct Rgb8 {
    static uint8_t* Put(const uint8_t* map, const PlaneRows& rows, int32_t x, uint8_t* out)
    {
        // The colour plane holds three bytes per pixel, so pixel x starts at 3x; ptrdiff_t keeps
        // that product from overflowing int32_t on wide rows.
        const uint8_t* pixel = rows.color + 3 * std::ptrdiff_t{x};
        // The plane stores blue first, so pixel[2] is red, which PNG puts first.
        out[0] = map[pixel[2]];
        out[1] = map[pixel[1]];
        out[2] = map[pixel[0]];
        return out + 3;
    }
};

struct Rgb16 {
    static uint8_t* Put(const uint8_t* map, const PlaneRows& rows, int32_t x, uint8_t* out)
    {
        const uint8_t* pixel = rows.color + 3 * std::ptrdiff_t{x};
        const uint8_t* low = rows.extra + 3 * std::ptrdiff_t{x};
        for (int sample = 0; sample < 3; ++sample) {
            // For sample 0 (red) this reads plane byte 2, high byte then low byte, which is PNG's
            // big-endian order within a 16-bit sample.
            out[2 * sample] = map[pixel[2 - sample]];
            out[2 * sample + 1] = map[low[2 - sample]];
        }
        return out + 6;
    }
};

template <class Colour>
struct WithAlpha8 {
    static uint8_t* Put(const uint8_t* map, const PlaneRows& rows, int32_t x, uint8_t* out)
    {
        // The alpha bytes go right after the colour samples, at the position the colour layout
        // returned.
        out = Colour::Put(map, rows, x, out);
        out[0] = rows.alpha[x];
        return out + 1;
    }
};

template <class Colour>
struct WithAlpha16 {
    static uint8_t* Put(const uint8_t* map, const PlaneRows& rows, int32_t x, uint8_t* out)
    {
        out = Colour::Put(map, rows, x, out);
        out[0] = rows.alpha[x];
        out[1] = rows.alphaLow[x];
        return out + 2;
    }
};

template <class Pixel>
inline void PackSpan(const PackFormat& format, const PlaneRows& rows, uint8_t* out, int32_t first,
                     int32_t step)
{
    // Example: a pass starting at column 1 with step 2 on a width of 6 visits x = 1, 3, 5 and
    // writes those three pixels back to back.
    for (int32_t x = first; x < format.width; x += step)
        out = Pixel::Put(format.inverseGamma, rows, x, out);
}

template <class Pixel>
void PackRow(const PackFormat& format, const PlaneRows& rows, uint8_t* rawRow)
{
    PackSpan<Pixel>(format, rows, rawRow, 0, 1);
}

template <class Pixel>
void PackPass(const PackFormat& format, const Adam7Pass& pass, const PlaneRows& rows,
              uint8_t* rawRow)
{
    PackSpan<Pixel>(format, rows, rawRow, pass.startColumn, pass.columnStep);
}

// Grey and palette planes at 1, 4 and 8 bits are packed the PNG way already.
void PackBitsRow(const PackFormat& format, const PlaneRows& rows, uint8_t* rawRow)
{
    // lineBytes is copied as is, so any padding bits at the end of the row come from the plane.
    std::memcpy(rawRow, rows.color, static_cast<size_t>(format.lineBytes));
}

void PackBitsPass(const PackFormat& format, const Adam7Pass& pass, const PlaneRows& rows,
                  uint8_t* rawRow)
{
    const int bits = format.bitDepth;
    const unsigned mask = (1u << bits) - 1;
    // The row is cleared first because each sample is ORed into place, and any bits past the last
    // pixel must stay zero.
    std::memset(rawRow, 0, static_cast<size_t>(format.lineBytes));
    int64_t outBit = 0;
    for (int32_t x = pass.startColumn; x < format.width; x += pass.columnStep, outBit += bits) {
        const int64_t inBit = int64_t{x} * bits;
        // Example at 4 bits, x = 3: inBit is 12, so the sample is in byte 1 with shift 8 - 4 - 4 =
        // 0, the low nibble. outBit only counts the pass's own pixels.
        const unsigned sample = (rows.color[inBit >> 3] >> (8 - bits - (inBit & 7))) & mask;
        rawRow[outBit >> 3] |= static_cast<uint8_t>(sample << (8 - bits - (outBit & 7)));
    }
}

template <class Pixel>
constexpr std::pair<RowPacker, PassPacker> PackersOf()
{
    return {&PackRow<Pixel>, &PackPass<Pixel>};
}

constexpr int Format(int colorType, int bitDepth)
{
    // The colour type goes in the high byte and the depth in the low byte, so each pair gets its
    // own case label; Format(2, 8) is 0x208.
    return colorType << 8 | bitDepth;
}

std::pair<RowPacker, PassPacker> SelectPackers(uint8_t colorType, uint8_t bitDepth)
{
    switch (Format(colorType, bitDepth)) {
        case Format(0, 1):
        case Format(0, 4):
        case Format(0, 8):
        case Format(3, 1):
        case Format(3, 4):
        case Format(3, 8):
            // At 8 bits the row form is a plain copy and the pass form still goes through the bit
            // loop, one byte per sample.
            return {&PackBitsRow, &PackBitsPass};
        case Format(0, 16):
        case Format(3, 16):
            // Both types use the one-byte colour plane, with the low byte taken from extra.
            return PackersOf<Grey16>();
        case Format(2, 8):
            return PackersOf<Rgb8>();
        case Format(2, 16):
            return PackersOf<Rgb16>();
        case Format(4, 8):
            return PackersOf<GreyAlpha8>();
        case Format(4, 16):
            return PackersOf<GreyAlpha16>();
        case Format(6, 8):
            return PackersOf<WithAlpha8<Rgb8>>();
        case Format(6, 16):
            return PackersOf<WithAlpha16<Rgb16>>();
        default:
            // Every other pair, including 2-bit depths, gets null in both forms.
            return {nullptr, nullptr};
    }
}

}  // namespace

RowPacker SelectRowPacker(uint8_t colorType, uint8_t bitDepth)
{
    // Both selectors go through SelectPackers, so the row and pass packers of a pair always come
    // from the same case.
    return SelectPackers(colorType, bitDepth).first;
}

PassPacker SelectPassPacker(uint8_t colorType, uint8_t bitDepth)
{
    return SelectPackers(colorType, bitDepth).second;
}

}  // namespace draxl
