// Images built in code for the drawing, pixel and conversion tests.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/BlitSupport.h"
#include "png/png.h"
#include "support/PngBuilder.h"

namespace draxl::test {

struct ImageRecipe {
    ImageRecipe(int32_t width, int32_t height, uint8_t bitDepth, uint8_t colorType,
                std::vector<COLORREF> palette = {}, std::vector<uint8_t> transparency = {})
        : width(width),
          height(height),
          bitDepth(bitDepth),
          colorType(colorType),
          palette(std::move(palette)),
          transparency(std::move(transparency))
    {
    }

    int32_t width;
    int32_t height;
    uint8_t bitDepth;
    uint8_t colorType;
    std::vector<COLORREF> palette;      // PLTE entries; none: no PLTE chunk
    std::vector<uint8_t> transparency;  // tRNS data; none: no tRNS chunk
};

// Fills image with IHDR, PLTE, tRNS, IDAT and IEND chunks as the recipe asks,
// with zeroed planes, as reading a file of that format would leave them.
inline TChunkIHDR& BuildImage(TPNGObject& image, const ImageRecipe& recipe)
{
    image.ClearChunks();
    auto* header = new TChunkIHDR(image);
    image.ChunkList().Append(header);
    header->Width = recipe.width;
    header->Height = recipe.height;
    header->BitDepth = recipe.bitDepth;
    header->ColorType = recipe.colorType;
    header->PreparePlanes();
    if (!recipe.palette.empty()) {
        auto* palette = new TChunkPLTE(image);
        image.ChunkList().Append(palette);
        palette->EntryCount = static_cast<int32_t>(recipe.palette.size());
        std::vector<PALETTEENTRY> entries;
        for (COLORREF c : recipe.palette)
            entries.push_back(PALETTEENTRY{GetRValue(c), GetGValue(c), GetBValue(c), 0});
        image.SetPaletteHandle(CreatePalette(entries));
    }
    if (!recipe.transparency.empty()) {
        // The chunk reads its own data, so that its table is what a file
        // gives and not what a test believes it to be.
        auto* transparency = new TChunktRNS(image);
        image.ChunkList().Append(transparency);
        TMemoryStream chunk(PngBuilder().Chunk("tRNS", recipe.transparency).Data());
        chunk.Seek(8, SeekOrigin::Beginning);  // past length and type
        transparency->ReadBody(chunk, MakeKind("tRNS"),
                               static_cast<int32_t>(recipe.transparency.size()));
    }
    image.ChunkList().Append(new TChunkIDAT(image));
    image.ChunkList().Append(new TChunkIEND(image));
    return *header;
}

// Colour plane bytes of image row y, from its left.
inline void SetRow(TPNGObject& image, int32_t y, const std::vector<uint8_t>& bytes)
{
    std::copy(bytes.begin(), bytes.end(), image.ImageRow(y));
}

inline void SetAlpha(TPNGObject& image, int32_t y, const std::vector<uint8_t>& alphas)
{
    std::copy(alphas.begin(), alphas.end(), image.AlphaRow(y));
}

// A 32-bit top-down section as a drawing target, with a canvas on it.
class Target : public Selected {
public:
    Target(int32_t width, int32_t height, COLORREF fill) : Selected(MakeSection(width, height, 32))
    {
        Fill(fill);
        canvas_.SetHandle(Dc());
    }
    TCanvas& Canvas() { return canvas_; }

private:
    TCanvas canvas_;
};

}  // namespace draxl::test
