#include "png/ChunkIDAT.h"
#include "png/ChunkIHDR.h"
#include "png/PngObject.h"
#include "png/codec/IdatDecoder.h"

namespace draxl {

DRAXL_DEFINE_CHUNK_CLASS(TChunkIDAT, "IDAT")

namespace {

// Rows go into the planes the header's fields describe, alpha and low bytes
// included.
bool PlanesFit(const TChunkIHDR& header)
{
    return header.ColorPlaneMatchesFields() &&
           (!header.HasAlpha() || header.AlphaPlane != nullptr) &&
           (!header.HasAlphaLow() || header.AlphaLowPlane != nullptr) &&
           (header.BitDepth != 16 || header.ExtraPlane != nullptr);
}

}  // namespace

// Decodes the whole run of IDAT chunks that starts here into the header's
// planes; the chunk keeps no bytes of its own. Every failure is raised.
bool TChunkIDAT::ReadBody(TStream& stream, const ChunkKind& kind, int32_t length)
{
    TChunkIHDR* header = OwnerHeader();
    if (header == nullptr)
        Owner().ReportFailure<EPNGHeaderNotPresent>(PngMessage::HeaderNotPresent);
    // A header without fitting planes (refused format, memory short, fields
    // changed since) has nowhere to put the rows.
    if (!PlanesFit(*header)) Owner().ReportFailure<EPngInvalidIHDR>(PngMessage::InvalidIHDR);
    if (header->UsesPalette) ApplyGreyPalette();

    IdatDecoder decoder(stream, *header, kind, length);
    switch (Owner().InterlaceMode) {
        case 0:
            decoder.DecodeSequential();
            break;
        case 1:
            decoder.DecodeAdam7();
            break;
        default:
            break;
    }
    decoder.FinishLastChunk();
    return true;
}

void TChunkIDAT::ApplyGreyPalette()
{
    TChunkIHDR& header = Owner().HeaderChunk();
    if (header.ColorType != 0 && header.ColorType != 4) return;
    // 2, 16 or 256 levels, one per value a plane cell can hold.
    Owner().SetPaletteHandle(header.MakeGreyPalette(header.BitCount()));
}

}  // namespace draxl
