#include "app/tool/bleed/PackedFill.h"

#if defined(__SSE2__)
#include <cstring>
#include <initializer_list>

namespace draxl::bleed {

namespace {

// Pixels are moved 4 bytes at a time, the byte after each but the last
// belonging to the next pixel.
uint32_t LoadColour(const uint8_t* pixel)
{
    uint32_t value;
    std::memcpy(&value, pixel, sizeof value);
    return value & 0xFFFFFF;
}

uint32_t PackedPixel(const uint8_t* colour, const uint16_t* rings, int32_t x)
{
    return LoadColour(colour + 3 * x) | PackedRing(rings[x]) << 24;
}

// Whether the kLanes pixels from x on and all their neighbours are visible.
bool VisibleAround(const uint16_t* rings, std::ptrdiff_t distanceStep, int32_t x)
{
    __m128i any = _mm_setzero_si128();
    for (const uint16_t* row : {rings - distanceStep, rings, rings + distanceStep})
        any = _mm_or_si128(any, _mm_or_si128(Load(row + x - 1), Load(row + x + 1)));
    return AllVisible(any);
}

bool VisibleBlock(const uint16_t* rings, int32_t x)
{
    return AllVisible(Load(rings + x));
}

}  // namespace

std::ptrdiff_t PackedStep(int32_t width)
{
    constexpr std::ptrdiff_t kLine = 16, kPage = 1024;
    const std::ptrdiff_t step = (std::ptrdiff_t(width) + 3 + kLine - 1) / kLine * kLine;
    return step % kPage == 0 ? step + kLine : step;
}

void PackRows(const PackedPlane& packed, const ColourPlanes& planes, const uint16_t* distance,
              std::ptrdiff_t distanceStep, int32_t width, int32_t top, int32_t bottom)
{
    for (int32_t y = top; y < bottom; ++y) {
        const uint8_t* colour = planes.colourTop + y * planes.rowStep;
        const uint16_t* rings = distance + y * distanceStep;
        uint32_t* row = packed.Row(y);
        row[-1] = row[width] = row[width + 1] = kBorderRing << 24;
        const int32_t last = width - 1;
        int32_t x = 0;
        for (; x + kLanes <= last; x += kLanes) {
            if (VisibleAround(rings, distanceStep, x)) continue;
            for (int32_t i = x; i < x + kLanes; ++i) row[i] = PackedPixel(colour, rings, i);
        }
        for (; x < last; ++x) row[x] = PackedPixel(colour, rings, x);
        row[last] = uint32_t{colour[3 * last]} | uint32_t{colour[3 * last + 1]} << 8 |
                    uint32_t{colour[3 * last + 2]} << 16 | PackedRing(rings[last]) << 24;
    }
}

void UnpackRows(const PackedPlane& packed, const ColourPlanes& planes, const uint16_t* distance,
                std::ptrdiff_t distanceStep, int32_t width, int32_t top, int32_t bottom)
{
    for (int32_t y = top; y < bottom; ++y) {
        uint8_t* colour = planes.colourTop + y * planes.rowStep;
        const uint16_t* rings = distance + y * distanceStep;
        const uint32_t* row = packed.Row(y);
        const int32_t last = width - 1;
        int32_t x = 0;
        for (; x + kLanes <= last; x += kLanes) {
            if (VisibleBlock(rings, x)) continue;
            // The block's last pixel must not spill into the next block.
            for (int32_t i = x; i < x + kLanes - 1; ++i) std::memcpy(colour + 3 * i, row + i, 4);
            std::memcpy(colour + 3 * (x + kLanes - 1), row + x + kLanes - 1, 3);
        }
        for (; x < last; ++x) std::memcpy(colour + 3 * x, row + x, 4);
        std::memcpy(colour + 3 * last, row + last, 3);
    }
}

namespace {

// Rounded averages of 8-bit samples: 2 (sum + filled / 2) times these, over
// 2^16, is off the quotient by less than 1/16 (sums are below 2048), which
// no remainder's fraction of at most 7/8 can carry over a whole number.
constexpr uint16_t kHalfReciprocal[9] = {0, 32768, 16384, 10923, 8192, 6554, 5462, 4682, 4096};

// Per number of neighbours filled, what rounds and what divides, in each lane.
struct Averaging {
    alignas(16) uint16_t halves[9][8] = {};
    alignas(16) uint16_t reciprocals[9][8] = {};

    constexpr Averaging()
    {
        for (int filled = 0; filled < 9; ++filled)
            for (int lane = 0; lane < 8; ++lane) {
                halves[filled][lane] = uint16_t(filled / 2);
                reciprocals[filled][lane] = kHalfReciprocal[filled];
            }
    }
};
constexpr Averaging kAveraging;

template <typename T>
[[gnu::always_inline]] inline __m128i LoadLanes(const T* from)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
}

// The pixels either side in a row of their own, the pixel itself taking
// the border's ring. The pixel before, when it was the last one filled,
// is of the same ring and is not read: each pixel of a run would wait for
// the one before it otherwise.
[[gnu::always_inline]] inline __m128i LoadBeside(const uint32_t* at, bool afterFilled)
{
    static constexpr uint32_t kBorder = kBorderRing << 24;
    const uint32_t* left = afterFilled ? &kBorder : at - 1;
    return _mm_setr_epi32(int32_t(*left), int32_t(kBorder), int32_t(at[1]), 0);
}

// The pixel's three neighbours in one row from x - 1 on whose ring is
// before (lane 3, x + 2, may hold anything left out of the copy: it asks
// for a ring no pixel holds), added to the sums of
// blue, green, red and of 1 for each in 16-bit lanes, the first and third
// pixel in lanes 0 to 3 of low, the second in lanes 4 to 7.
[[gnu::always_inline]] inline void AddRow(__m128i pixels, __m128i before, __m128i& low,
                                          __m128i& high)
{
    const __m128i ringBytes = _mm_set1_epi32(int32_t(0xFF000000u));
    const __m128i in = _mm_cmpeq_epi32(_mm_and_si128(pixels, ringBytes), before);
    const __m128i counted =
        _mm_or_si128(_mm_andnot_si128(ringBytes, pixels), _mm_set1_epi32(1 << 24));
    const __m128i added = _mm_and_si128(counted, in);
    low = _mm_add_epi16(low, _mm_unpacklo_epi8(added, _mm_setzero_si128()));
    high = _mm_add_epi16(high, _mm_unpackhi_epi8(added, _mm_setzero_si128()));
}

}  // namespace

void PackedFill::operator()(const uint32_t* begin, const uint32_t* end, uint16_t before) const
{
    const uint32_t ring = PackedRing(before) << 24;
    const __m128i wanted = _mm_setr_epi32(int32_t(ring), int32_t(ring), int32_t(ring), 1);
    const uint32_t next = PackedRing(uint16_t(before + 1)) << 24;
    uint32_t previous = 0;
    for (const uint32_t* pixel = begin; pixel != end; ++pixel) {
        uint32_t* at = plane.Row(int32_t(*pixel >> 16)) + (*pixel & 0xFFFF);
        const bool afterFilled = pixel != begin && *pixel - previous == 1;
        previous = *pixel;
        __m128i low = _mm_setzero_si128(), high = low;
        AddRow(LoadLanes(at - plane.step - 1), wanted, low, high);
        AddRow(LoadBeside(at, afterFilled), wanted, low, high);
        AddRow(LoadLanes(at + plane.step - 1), wanted, low, high);
        const __m128i columns = _mm_add_epi16(low, high);
        const __m128i total = _mm_add_epi16(columns, _mm_srli_si128(columns, 8));
        const auto filled = uint32_t(_mm_extract_epi16(total, 3));
        const __m128i rounded = _mm_add_epi16(total, LoadLanes(kAveraging.halves[filled]));
        const __m128i average =
            _mm_mulhi_epu16(_mm_slli_epi16(rounded, 1), LoadLanes(kAveraging.reciprocals[filled]));
        const uint32_t bgr =
            uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(average, average))) & 0xFFFFFF;
        *at = bgr | next;
    }
}

}  // namespace draxl::bleed
#endif
