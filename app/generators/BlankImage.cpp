/*
 * Builds a blank 8-bit RGBA image from header, data and end chunks, lets a generator paint it,
 * then saves it; a library Exception becomes a stderr message and exit status 1.
 */
#include "app/generators/BlankImage.h"

#include <cstdio>

#include "app/tool/ImageFiles.h"
#include "png/png.h"

namespace draxl {

void MakeBlankRgba(TPNGObject& image, int32_t width, int32_t height)
{
    image.ClearChunks();
    auto* header = new TChunkIHDR(image);
    image.ChunkList().Append(header);
    header->Width = width;
    header->Height = height;
    header->BitDepth = 8;
    // Colour type 6 is PNG truecolour with alpha.
    header->ColorType = 6;
    header->PreparePlanes();
    image.ChunkList().Append(new TChunkIDAT(image));
    image.ChunkList().Append(new TChunkIEND(image));
}

int PaintImageFile(const char* fileName, int32_t width, int32_t height,
                   const std::function<void(TPNGObject&)>& paint)
{
    try {
        TPNGObject image;
        MakeBlankRgba(image, width, height);
        paint(image);
        SaveWorkingImage(image, fileName);
    } catch (const Exception& error) {
        std::fprintf(stderr, "%s: %s\n", fileName, error.what());
        return 1;
    }
    return 0;
}

}  // namespace draxl
