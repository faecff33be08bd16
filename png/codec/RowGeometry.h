// Scanline geometry shared by the decoder and the encoder: the Adam7 passes
// and the Paeth predictor of the PNG format.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace draxl {

struct Adam7Pass {
    int32_t startRow;
    int32_t startColumn;
    int32_t rowStep;
    int32_t columnStep;
};

// Passes 1 to 7 at indexes 0 to 6.
inline constexpr Adam7Pass kAdam7Passes[7] = {
    {0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
    {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1},
};

// Pixels of one row of the pass in an image of the given width.
inline int32_t PassWidth(const Adam7Pass& pass, int32_t width)
{
    if (pass.startColumn >= width) return 0;
    return (width - pass.startColumn + pass.columnStep - 1) / pass.columnStep;
}

// Rows of the pass in an image of the given height.
inline int32_t PassHeight(const Adam7Pass& pass, int32_t height)
{
    if (pass.startRow >= height) return 0;
    return (height - pass.startRow + pass.rowStep - 1) / pass.rowStep;
}

// Scanlines in the image data: every row, or every row of each interlace
// pass that has pixels.
inline int32_t ScanlineCount(int32_t width, int32_t height, bool interlaced)
{
    if (!interlaced) return height;
    int32_t count = 0;
    for (const Adam7Pass& pass : kAdam7Passes)
        if (PassWidth(pass, width) > 0) count += PassHeight(pass, height);
    return count;
}

// Bytes of the filtered image data, every scanline with its filter-type
// byte; lineBytes(w) gives the unfiltered bytes of a row w pixels wide.
template <class LineBytes>
int64_t FilteredDataBytes(int32_t width, int32_t height, bool interlaced, LineBytes lineBytes)
{
    if (!interlaced) return int64_t{height} * (int64_t{lineBytes(width)} + 1);
    int64_t total = 0;
    for (const Adam7Pass& pass : kAdam7Passes) {
        const int32_t passWidth = PassWidth(pass, width);
        if (passWidth > 0)
            total += int64_t{PassHeight(pass, height)} * (int64_t{lineBytes(passWidth)} + 1);
    }
    return total;
}

// a = left, b = above, c = above-left; ties go to a, then b. Written as
// selects rather than branches: on photographs the choice is unpredictable.
inline uint8_t PaethPredictor(uint8_t a, uint8_t b, uint8_t c)
{
    const int pa = std::abs(int{b} - c);
    const int pb = std::abs(int{a} - c);
    const int pc = std::abs(int{a} + b - 2 * c);
    const int bOrC = pb <= pc ? b : c;
    const int smallest = pb <= pc ? pb : pc;
    return static_cast<uint8_t>(pa <= smallest ? a : bOrC);
}

}  // namespace draxl
