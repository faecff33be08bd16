/*
 * Builds images out of a chosen set of another image's pixels. MakeImageShell first copies the
 * source's chunks and settings at 1 x 1 pixels. SamplePixels then turns a part into an image of
 * the wanted size from that shell, unless the part already has that format and size, in which case
 * its planes are reused. It copies each chosen pixel plane by plane: the main row packed when it
 * has fewer than 8 bits a pixel and as whole bytes otherwise, then the extra, alpha and low-alpha
 * rows where the part has them. ShownPixels supplies the column and row lists, so calls run as
 * shell first, then any number of samplings into the same part.
 */
#include "app/tool/ImageParts.h"

#include <algorithm>
#include <cstring>

#include "png/png.h"

namespace draxl {

namespace {

bool HasSizeAndFormat(const TPNGObject& image, const TChunkIHDR& model, int32_t width,
                      int32_t height)
{
    // An image without a header never matches, so the part is rebuilt from the shell.
    if (!image.HasHeader()) return false;
    const TChunkIHDR& header = image.HeaderChunk();
    return header.ColorPlaneMatchesFields() && header.Width == width && header.Height == height &&
           header.ColorType == model.ColorType && header.BitDepth == model.BitDepth;
}

bool Consecutive(std::span<const int32_t> columns)
{
    // The list is treated as one run when first to last spans exactly as many pixels as the list
    // holds, as a strictly increasing list of neighbours does. For example, {4, 5, 6}: 6 - 4 + 1 =
    // 3.
    return columns.back() - columns.front() + 1 == int32_t(columns.size());
}

// One plane's row, bytesPerPixel bytes a pixel.
void SampleBytes(uint8_t* to, const uint8_t* from, std::span<const int32_t> columns,
                 int bytesPerPixel)
{
    // A run is copied with one memcpy instead of one copy per pixel.
    if (Consecutive(columns)) {
        std::memcpy(to, from + size_t(columns.front()) * bytesPerPixel,
                    columns.size() * size_t(bytesPerPixel));
        return;
    }
    for (const int32_t column : columns) {
        std::memcpy(to, from + size_t(column) * bytesPerPixel, size_t(bytesPerPixel));
        to += bytesPerPixel;
    }
}

// A row of 1 or 4 bits per pixel, first pixel in the high bits.
void SamplePacked(uint8_t* to, const uint8_t* from, std::span<const int32_t> columns, int bits)
{
    // Worked example at 4 bits: perByte 2, mask 0x0F. Source column 3 gives fromShift 8 - 4 - 1 *
    // 4 = 0, the low nibble of from[1]. Part pixel 0 gives toShift 4, the high nibble of to[0].
    const int perByte = 8 / bits;
    const auto mask = uint8_t((1 << bits) - 1);
    // The destination bytes are cleared because pixels are ORed into them, including a partly used
    // last byte. For example, 5 pixels at 1 bit clear 1 byte.
    std::memset(to, 0, (columns.size() + perByte - 1) / perByte);
    for (size_t x = 0; x < columns.size(); ++x) {
        const int32_t column = columns[x];
        const int fromShift = 8 - bits - (column % perByte) * bits;
        const int toShift = 8 - bits - int(x % perByte) * bits;
        to[x / perByte] |= uint8_t(((from[column / perByte] >> fromShift) & mask) << toShift);
    }
}

}  // namespace

void MakeImageShell(const TPNGObject& source, TPNGObject& shell)
{
    shell.CopyFrom(&source);
    // A source without a header, or whose planes do not match its header, leaves an empty shell.
    if (!shell.HasHeader() || !shell.HeaderChunk().ColorPlaneMatchesFields()) {
        shell.ClearChunks();
        return;
    }
    // Shrinking to 1 x 1 keeps the format without holding a copy of the source's planes.
    shell.ChangeSize(1, 1);
}

void SamplePixels(const TPNGObject& source, const TPNGObject& shell,
                  std::span<const int32_t> columns, std::span<const int32_t> rows, TPNGObject& part)
{
    const TChunkIHDR& model = shell.HeaderChunk();
    const auto width = int32_t(columns.size());
    const auto height = int32_t(rows.size());
    if (!HasSizeAndFormat(part, model, width, height)) {
        part.CopyFrom(&shell);
        part.ChangeSize(width, height);
    }
    // The main plane's bits per pixel pick packed or byte sampling. The extra plane uses the same
    // bytes per pixel, and each alpha plane uses one byte.
    const int bits = part.HeaderChunk().BitCount();
    for (int32_t y = 0; y < height; ++y) {
        const int32_t row = rows[y];
        if (bits < 8)
            SamplePacked(part.ImageRow(y), source.ImageRow(row), columns, bits);
        else
            SampleBytes(part.ImageRow(y), source.ImageRow(row), columns, bits / 8);
        if (uint8_t* extra = part.ExtraRow(y))
            SampleBytes(extra, source.ExtraRow(row), columns, bits / 8);
        if (uint8_t* alpha = part.AlphaRow(y)) SampleBytes(alpha, source.AlphaRow(row), columns, 1);
        if (uint8_t* alphaLow = part.AlphaLowRow(y))
            SampleBytes(alphaLow, source.AlphaLowRow(row), columns, 1);
    }
}

std::vector<int32_t> ShownPixels(int32_t imageSize, int32_t extent, int32_t first, int32_t last)
{
    std::vector<int32_t> pixels;
    // When last <= first the reserve is 0 and the result is empty.
    pixels.reserve(size_t(std::max(0, last - first)));
    for (int32_t i = first; i < last; ++i)
        pixels.push_back(extent >= imageSize
                             ? i
                             : int32_t((2 * int64_t{i} + 1) * imageSize / (2 * int64_t{extent})));
    return pixels;
}

}  // namespace draxl
