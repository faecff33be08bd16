#include "png/chunks/GammaChunk.h"

#include <array>
#include <cfenv>
#include <cmath>

#include "png/ChunkIDAT.h"
#include "png/ChunkIHDR.h"
#include "png/PngObject.h"
#include "png/chunks/PaletteChunks.h"
#include "png/codec/ByteOrder.h"

namespace draxl {

DRAXL_DEFINE_CHUNK_CLASS(TChunkgAMA, "gAMA")

namespace {

constexpr int32_t kGammaBodySize = 4;

// The value a body stands for without resizing it: one of another length
// than 4 bytes reads as 1.
uint32_t GammaValueOf(const TChunk& chunk)
{
    return chunk.BodySize() == kGammaBodySize ? LoadBigEndian32(chunk.Body()) : 1;
}

bool IsIdentity(const std::array<uint8_t, 256>& map)
{
    for (int i = 0; i < 256; ++i)
        if (map[i] != i) return false;
    return true;
}

void MapPalette(TChunkIHDR& header, const std::array<uint8_t, 256>& map)
{
    if (header.PlanePalette == nullptr || IsIdentity(map)) return;
    PALETTEENTRY entries[256] = {};
    const unsigned count = GetPaletteEntries(header.PlanePalette, 0, 256, entries);
    for (unsigned i = 0; i < count; ++i)
        entries[i] = {map[entries[i].peRed], map[entries[i].peGreen], map[entries[i].peBlue],
                      entries[i].peFlags};
    SetPaletteEntries(header.PlanePalette, 0, count, entries);
    header.CopyPaletteToDib(header.PlanePalette);
}

// Padding bytes are 0 and stay 0: every gamma map keeps 0.
void MapColourPlane(TChunkIHDR& header, const std::array<uint8_t, 256>& map)
{
    if (IsIdentity(map)) return;
    uint8_t* plane = header.ColorPlane;
    for (size_t i = 0, bytes = header.ColorPlaneBytes(); i < bytes; ++i) plane[i] = map[plane[i]];
}

}  // namespace

TChunkgAMA::TChunkgAMA(TPNGObject& owner) : TChunk(owner, Class.kindName)
{
    SetImageGamma(1);
}

uint32_t TChunkgAMA::ImageGamma()
{
    if (BodySize() == kGammaBodySize) return LoadBigEndian32(Body());
    ResizeBody(kGammaBodySize);
    return 1;
}

void TChunkgAMA::SetImageGamma(uint32_t value)
{
    if (BodySize() != kGammaBodySize) ResizeBody(kGammaBodySize);
    StoreBigEndian32(Body(), value);
}

// The maps are not rebuilt: the image copy takes them from its source. The
// body is copied as it is, so a body of another length, kept as read, is
// written back unchanged; its value reads as 1 all the same.
void TChunkgAMA::CopyFrom(const TChunk& source)
{
    if (dynamic_cast<const TChunkgAMA*>(&source) == nullptr)
        Owner().ReportFailure<EPngError>(PngMessage::ChunksNotCompatible);
    TChunk::CopyFrom(source);
}

bool TChunkgAMA::ReadBody(TStream& stream, const ChunkKind& kind, int32_t length)
{
    const bool result = TChunk::ReadBody(stream, kind, length);
    if (!result || Owner().ExactSamples) return result;
    const uint32_t gamma = ImageGamma();
    if (gamma != 0) BuildGammaMaps(Owner(), gamma);
    return result;
}

// In 80-bit extended precision, rounding halves to even. InverseGammaMap
// entries no sample maps to keep their previous value.
void BuildGammaMaps(TPNGObject& image, uint32_t gamma)
{
    const int previousRounding = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const long double exponent = 1.0L / ((static_cast<long double>(gamma) / 100000.0L) * 2.2L);
    for (int i = 0; i < 256; ++i) {
        const long double base = static_cast<long double>(i) / 255.0L;
        long double power = 0.0L;
        if (exponent == 0.0L)
            power = 1.0L;
        else if (base != 0.0L)
            power = std::exp(exponent * std::log(base));
        const long double level = std::nearbyint(power * 255.0L);
        const auto mapped = static_cast<uint8_t>(level < 0 ? 0 : level > 255 ? 255 : level);
        image.GammaMap[i] = mapped;
        image.InverseGammaMap[mapped] = static_cast<uint8_t>(i);
    }
    std::fesetround(previousRounding);
}

// Replays what reading does with the maps: each gAMA chunk rebuilds them, a
// PLTE chunk takes its colours through the map of its moment and the image
// data (RGB samples, or the grey palette) through the map of its own.
void ApplyFileGamma(TPNGObject& image)
{
    if (!image.HasHeader() || !IsIdentity(image.GammaMap)) return;
    TChunkIHDR& header = image.HeaderChunk();
    if (!header.ColorPlaneMatchesFields()) return;
    std::array<uint8_t, 256> paletteMap = image.GammaMap;
    std::array<uint8_t, 256> pixelMap = image.GammaMap;
    for (const TChunk* chunk : image.ChunkList()) {
        if (dynamic_cast<const TChunkgAMA*>(chunk) != nullptr) {
            const uint32_t gamma = GammaValueOf(*chunk);
            if (gamma != 0) BuildGammaMaps(image, gamma);
        } else if (dynamic_cast<const TChunkPLTE*>(chunk) != nullptr) {
            paletteMap = image.GammaMap;
        } else if (dynamic_cast<const TChunkIDAT*>(chunk) != nullptr) {
            pixelMap = image.GammaMap;
        }
    }
    switch (header.ColorType) {
        case 2:
        case 6:
            MapColourPlane(header, pixelMap);
            break;
        case 3:
            MapPalette(header, paletteMap);
            break;
        default:
            MapPalette(header, pixelMap);
            break;
    }
}

}  // namespace draxl
