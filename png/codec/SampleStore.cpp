#include "png/codec/SampleStore.h"

#include <array>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

namespace draxl {

namespace {

// The row form's column step, known at compile time so its loops vectorise.
using UnitStep = std::integral_constant<int32_t, 1>;

template <bool Gamma>
inline uint8_t Map(const uint8_t* gamma, uint8_t value)
{
    if constexpr (Gamma)
        return gamma[value];
    else
        return value;
}

// Routines with whole bytes per sample write pixel i of the row to column
// first + i * step; Run holds the loop, the two forms only place it.
template <class Routine>
struct ColumnForms {
    static void Row(const StoreContext& context, const uint8_t* samples, const PlaneRows& rows)
    {
        Routine::Run(context, samples, rows, 0, UnitStep{}, context.width);
    }
    static void Pass(const StoreContext& context, const Adam7Pass& pass, const uint8_t* samples,
                     const PlaneRows& rows)
    {
        Routine::Run(context, samples, rows, pass.startColumn, pass.columnStep,
                     PassWidth(pass, context.width));
    }
};

template <bool Gamma>
struct StoreRGB8 : ColumnForms<StoreRGB8<Gamma>> {
    template <class Step>
    static void Run(const StoreContext& context, const uint8_t* s, const PlaneRows& rows,
                    int32_t first, Step step, int32_t count)
    {
        const uint8_t* g = context.gamma;
        uint8_t* color = rows.color + 3 * first;
        for (int32_t i = 0; i < count; ++i, s += 3, color += 3 * step) {
            color[0] = Map<Gamma>(g, s[2]);
            color[1] = Map<Gamma>(g, s[1]);
            color[2] = Map<Gamma>(g, s[0]);
        }
    }
};

#if defined(__x86_64__)
// Sixteen RGBA bytes shuffled into twelve colour bytes, blue, green, red,
// and then the four alpha bytes.
__attribute__((target("ssse3"))) inline __m128i SplitPixels(const uint8_t* at, __m128i order)
{
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), order);
}

inline void StoreBytes(uint8_t* at, __m128i bytes)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), bytes);
}

// Whole RGBA rows, sixteen pixels at a time in three whole colour stores and
// one alpha store (overlapping stores of colour would stall the next), then
// four at a time, where the 16-byte store runs four bytes past the block's
// colour, which the next block overwrites, so those stop two pixels before
// the end. Returns the pixels done.
__attribute__((target("ssse3"))) int32_t SplitRGBA8Blocks(const uint8_t* s, uint8_t* color,
                                                          uint8_t* alpha, int32_t count)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 3, 7, 11, 15);
    const __m128i low8 = _mm_set_epi64x(0, -1);
    const __m128i low4 = _mm_set_epi32(0, 0, 0, -1);
    const __m128i low12 = _mm_set_epi32(0, -1, -1, -1);
    int32_t done = 0;
    for (; done + 16 <= count; done += 16, s += 64, color += 48, alpha += 16) {
        const __m128i a = SplitPixels(s, order), b = SplitPixels(s + 16, order),
                      c = SplitPixels(s + 32, order), d = SplitPixels(s + 48, order);
        StoreBytes(color, _mm_or_si128(_mm_and_si128(a, low12), _mm_slli_si128(b, 12)));
        StoreBytes(color + 16,
                   _mm_or_si128(_mm_and_si128(_mm_srli_si128(b, 4), low8), _mm_slli_si128(c, 8)));
        StoreBytes(color + 32,
                   _mm_or_si128(_mm_and_si128(_mm_srli_si128(c, 8), low4), _mm_slli_si128(d, 4)));
        StoreBytes(alpha, _mm_unpackhi_epi64(_mm_unpackhi_epi32(a, b), _mm_unpackhi_epi32(c, d)));
    }
    for (; done + 6 <= count; done += 4, s += 16, color += 12, alpha += 4) {
        const __m128i bytes = SplitPixels(s, order);
        StoreBytes(color, bytes);
        const auto alphas = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 12)));
        std::memcpy(alpha, &alphas, 4);
    }
    return done;
}

int32_t SplitRGBA8Fast(const uint8_t* s, uint8_t* color, uint8_t* alpha, int32_t count)
{
    static const bool shuffles = __builtin_cpu_supports("ssse3");
    return shuffles ? SplitRGBA8Blocks(s, color, alpha, count) : 0;
}
#else
int32_t SplitRGBA8Fast(const uint8_t*, uint8_t*, uint8_t*, int32_t)
{
    return 0;
}
#endif

template <bool Gamma>
struct StoreRGBA8 : ColumnForms<StoreRGBA8<Gamma>> {
    template <class Step>
    static void Run(const StoreContext& context, const uint8_t* s, const PlaneRows& rows,
                    int32_t first, Step step, int32_t count)
    {
        const uint8_t* g = context.gamma;
        uint8_t* color = rows.color + 3 * first;
        uint8_t* alpha = rows.alpha + first;
        if constexpr (!Gamma && std::is_same_v<Step, UnitStep>) {
            const int32_t fast = SplitRGBA8Fast(s, color, alpha, count);
            count -= fast;
            s += 4 * fast;
            color += 3 * fast;
            alpha += fast;
            // The rest of the row: each pixel written as four bytes, blue, green, red
            // and one byte the next pixel overwrites; the last one apart, so
            // nothing lands past the row.
            for (; count > 1; --count, s += 4, color += 3, ++alpha) {
                uint32_t rgba;
                std::memcpy(&rgba, s, 4);
                const uint32_t bgr = __builtin_bswap32(rgba) >> 8;
                std::memcpy(color, &bgr, 4);
                *alpha = s[3];
            }
        }
        for (int32_t i = 0; i < count; ++i, s += 4, color += 3 * step, alpha += step) {
            color[0] = Map<Gamma>(g, s[2]);
            color[1] = Map<Gamma>(g, s[1]);
            color[2] = Map<Gamma>(g, s[0]);
            *alpha = s[3];
        }
    }
};

// 16-bit samples: high bytes to the colour plane, low bytes to the extra
// plane at the same place; alpha bytes go to the two alpha planes.
template <bool Gamma>
void StoreWidePixel(const uint8_t* g, const uint8_t* s, uint8_t* color, uint8_t* extra)
{
    color[0] = Map<Gamma>(g, s[4]);
    color[1] = Map<Gamma>(g, s[2]);
    color[2] = Map<Gamma>(g, s[0]);
    extra[0] = Map<Gamma>(g, s[5]);
    extra[1] = Map<Gamma>(g, s[3]);
    extra[2] = Map<Gamma>(g, s[1]);
}

template <bool Gamma>
struct StoreRGB16 : ColumnForms<StoreRGB16<Gamma>> {
    template <class Step>
    static void Run(const StoreContext& context, const uint8_t* s, const PlaneRows& rows,
                    int32_t first, Step step, int32_t count)
    {
        const uint8_t* g = context.gamma;
        uint8_t* color = rows.color + 3 * first;
        uint8_t* extra = rows.extra + 3 * first;
        for (int32_t i = 0; i < count; ++i, s += 6, color += 3 * step, extra += 3 * step) {
            StoreWidePixel<Gamma>(g, s, color, extra);
        }
    }
};

template <bool Gamma>
struct StoreRGBA16 : ColumnForms<StoreRGBA16<Gamma>> {
    template <class Step>
    static void Run(const StoreContext& context, const uint8_t* s, const PlaneRows& rows,
                    int32_t first, Step step, int32_t count)
    {
        const uint8_t* g = context.gamma;
        uint8_t* color = rows.color + 3 * first;
        uint8_t* extra = rows.extra + 3 * first;
        uint8_t* alpha = rows.alpha + first;
        uint8_t* alphaLow = rows.alphaLow + first;
        for (int32_t i = 0; i < count;
             ++i, s += 8, color += 3 * step, extra += 3 * step, alpha += step, alphaLow += step) {
            StoreWidePixel<Gamma>(g, s, color, extra);
            *alpha = s[6];
            *alphaLow = s[7];
        }
    }
};

// Grey samples take gamma through the grey palette, so they are stored as read.
struct StoreGreyAlpha8 : ColumnForms<StoreGreyAlpha8> {
    template <class Step>
    static void Run(const StoreContext&, const uint8_t* s, const PlaneRows& rows, int32_t first,
                    Step step, int32_t count)
    {
        uint8_t* color = rows.color + first;
        uint8_t* alpha = rows.alpha + first;
        for (int32_t i = 0; i < count; ++i, s += 2, color += step, alpha += step) {
            *color = s[0];
            *alpha = s[1];
        }
    }
};

struct StoreGreyAlpha16 : ColumnForms<StoreGreyAlpha16> {
    template <class Step>
    static void Run(const StoreContext&, const uint8_t* s, const PlaneRows& rows, int32_t first,
                    Step step, int32_t count)
    {
        uint8_t* color = rows.color + first;
        uint8_t* extra = rows.extra + first;
        uint8_t* alpha = rows.alpha + first;
        uint8_t* alphaLow = rows.alphaLow + first;
        for (int32_t i = 0; i < count;
             ++i, s += 4, color += step, extra += step, alpha += step, alphaLow += step) {
            *color = s[0];
            *extra = s[1];
            *alpha = s[2];
            *alphaLow = s[3];
        }
    }
};

struct StoreGrey16 : ColumnForms<StoreGrey16> {
    template <class Step>
    static void Run(const StoreContext&, const uint8_t* s, const PlaneRows& rows, int32_t first,
                    Step step, int32_t count)
    {
        uint8_t* color = rows.color + first;
        uint8_t* extra = rows.extra + first;
        for (int32_t i = 0; i < count; ++i, s += 2, color += step, extra += step) {
            *color = s[0];
            *extra = s[1];
        }
    }
};

// Samples of 1, 4 or 8 bits: the plane packs them as PNG does.
template <int Depth>
struct StorePacked {
    static void Row(const StoreContext& context, const uint8_t* samples, const PlaneRows& rows)
    {
        std::memcpy(rows.color, samples, static_cast<size_t>(context.rowBytes));
    }
    // The plane starts cleared, so each sample is ORed into its place.
    static void Pass(const StoreContext& context, const Adam7Pass& pass, const uint8_t* samples,
                     const PlaneRows& rows)
    {
        constexpr int mask = (1 << Depth) - 1;
        const int32_t count = PassWidth(pass, context.width);
        int32_t column = pass.startColumn;
        for (int32_t i = 0; i < count; ++i, column += pass.columnStep) {
            const int32_t bit = i * Depth;
            const int sample = (samples[bit >> 3] >> (8 - Depth - (bit & 7))) & mask;
            const int32_t target = column * Depth;
            rows.color[target >> 3] |= static_cast<uint8_t>(sample << (8 - Depth - (target & 7)));
        }
    }
};

// 2-bit samples land in 4-bit cells: palette indexes keep their value, grey
// samples become their 4-bit grey level.
template <bool Grey>
struct StoreTwoBit {
    static uint8_t Cell(int sample)
    {
        return Grey ? GreyLevelOf2Bit(static_cast<uint8_t>(sample)) : static_cast<uint8_t>(sample);
    }

    // Every source byte, padding included, becomes two plane bytes.
    static void Row(const StoreContext& context, const uint8_t* samples, const PlaneRows& rows)
    {
        static const auto pairs = [] {
            std::array<std::array<uint8_t, 2>, 256> table{};
            for (int b = 0; b < 256; ++b) {
                table[b][0] = static_cast<uint8_t>(Cell(b >> 6) << 4 | Cell((b >> 4) & 3));
                table[b][1] = static_cast<uint8_t>(Cell((b >> 2) & 3) << 4 | Cell(b & 3));
            }
            return table;
        }();
        uint8_t* color = rows.color;
        for (int32_t i = 0; i < context.rowBytes; ++i, color += 2) {
            color[0] = pairs[samples[i]][0];
            color[1] = pairs[samples[i]][1];
        }
    }

    static void Pass(const StoreContext& context, const Adam7Pass& pass, const uint8_t* samples,
                     const PlaneRows& rows)
    {
        const int32_t count = PassWidth(pass, context.width);
        int32_t column = pass.startColumn;
        for (int32_t i = 0; i < count; ++i, column += pass.columnStep) {
            const int sample = (samples[i >> 2] >> (6 - 2 * (i & 3))) & 3;
            const int shift = (column & 1) == 0 ? 4 : 0;
            rows.color[column >> 1] |= static_cast<uint8_t>(Cell(sample) << shift);
        }
    }
};

using StoreGrey2 = StoreTwoBit<true>;
using StorePalette2 = StoreTwoBit<false>;

template <class Routine>
SampleStore FormsOf()
{
    return {&Routine::Row, &Routine::Pass};
}

template <template <bool> class Routine>
SampleStore ColourFormsOf(bool identityGamma)
{
    return identityGamma ? FormsOf<Routine<false>>() : FormsOf<Routine<true>>();
}

}  // namespace

SampleStore ChooseSampleStore(uint8_t colorType, uint8_t bitDepth, bool identityGamma)
{
    switch (colorType * 100 + bitDepth) {
        case 1:
        case 301:
            return FormsOf<StorePacked<1>>();
        case 4:
        case 304:
            return FormsOf<StorePacked<4>>();
        case 8:
        case 308:
            return FormsOf<StorePacked<8>>();
        case 2:
            return FormsOf<StoreGrey2>();
        case 302:
            return FormsOf<StorePalette2>();
        case 16:
        case 316:
            return FormsOf<StoreGrey16>();
        case 208:
            return ColourFormsOf<StoreRGB8>(identityGamma);
        case 216:
            return ColourFormsOf<StoreRGB16>(identityGamma);
        case 408:
            return FormsOf<StoreGreyAlpha8>();
        case 416:
            return FormsOf<StoreGreyAlpha16>();
        case 608:
            return ColourFormsOf<StoreRGBA8>(identityGamma);
        case 616:
            return ColourFormsOf<StoreRGBA16>(identityGamma);
        default:
            return {};
    }
}

}  // namespace draxl
