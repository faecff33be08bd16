#include "app/tool/BlankImage.h"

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
    header->ColorType = 6;
    header->PreparePlanes();
    image.ChunkList().Append(new TChunkIDAT(image));
    image.ChunkList().Append(new TChunkIEND(image));
}

}  // namespace draxl
