#include "png/chunks/GammaChunk.h"

#include <cfenv>
#include <cmath>

#include "png/ByteOrder.h"
#include "png/PngObject.h"

namespace draxl {

DRAXL_DEFINE_CHUNK_CLASS(TChunkgAMA, "gAMA")

namespace {

constexpr int32_t kGammaBodySize = 4;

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

// The maps are not rebuilt: the image copy takes them from its source.
// The source is only read, so a source body of another length stays as it is;
// its value reads as 1 all the same.
void TChunkgAMA::CopyFrom(const TChunk& source)
{
    auto* gamma = dynamic_cast<const TChunkgAMA*>(&source);
    if (gamma == nullptr) Owner().ReportFailure<EPngError>(PngMessage::ChunksNotCompatible);
    const bool wellFormed = gamma->BodySize() == kGammaBodySize;
    SetImageGamma(wellFormed ? LoadBigEndian32(gamma->Body()) : 1);
}

bool TChunkgAMA::ReadBody(TStream& stream, const ChunkKind& kind, int32_t length)
{
    const bool result = TChunk::ReadBody(stream, kind, length);
    if (!result) return result;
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

}  // namespace draxl
