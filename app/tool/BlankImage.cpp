/*
 * Builds an 8-bit RGBA image in memory, then, for a generator tool, lets a callback paint it and
 * saves it to the one path given on the command line.
 */
#include "app/tool/BlankImage.h"

#include <cstdio>

#include "app/tool/ThresholdTool.h"
#include "png/png.h"

namespace draxl {

void MakeBlankRgba(TPNGObject& image, int32_t width, int32_t height)
{
    // Old chunks go first so that the new IHDR is the first chunk, followed by IDAT and IEND.
    image.ClearChunks();
    auto* header = new TChunkIHDR(image);
    image.ChunkList().Append(header);
    header->Width = width;
    header->Height = height;
    header->BitDepth = 8;
    // PNG colour type 6 is truecolour with alpha, four samples per pixel.
    header->ColorType = 6;
    header->PreparePlanes();
    image.ChunkList().Append(new TChunkIDAT(image));
    image.ChunkList().Append(new TChunkIEND(image));
}

int PaintImageFile(int argc, char** argv, int32_t width, int32_t height,
                   const std::function<void(TPNGObject&)>& paint)
{
    // Exit codes: 2 for wrong usage, 1 when building, painting or saving throws Exception, 0 on
    // success.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
        return 2;
    }
    try {
        TPNGObject image;
        MakeBlankRgba(image, width, height);
        paint(image);
        SaveWorkingImage(image, argv[1]);
    } catch (const Exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.what());
        return 1;
    }
    return 0;
}

}  // namespace draxl
