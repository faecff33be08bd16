/*
 * Checks that a header can be packed and supplies the rows PlaneScanlines packs. The constructor
 * makes fill-in buffers for planes that the header's format reads but the image lacks. RowsAt
 * points each missing plane at its buffer, so the packers always find every plane they read.
 */
#include "png/codec/PlaneScanlines.h"

#include <cstring>

#include "png/ChunkIHDR.h"

namespace draxl {

void CheckEncodable(const TPNGObject& owner, const TChunkIHDR& header)
{
    // Bit depth 2 has no packer of its own: the header widens it to 4 when
    // it is written first.
    if (!header.ColorPlaneMatchesFields() ||
        SelectRowPacker(header.ColorType, header.BitDepth) == nullptr)
        owner.ReportFailure<EPngError>(PngMessage::HeaderNotPresent);
}

PlaneScanlines::PlaneScanlines(const TPNGObject& owner, const TChunkIHDR& header)
    : owner_(owner),
      header_(header),
      format_{header.Width, 0, PackedBitDepth(header.BitDepth), owner.InverseGammaMap.data()},
      colorType_(header.ColorType),
      height_(header.Height)
{
    // The missing low bytes of 16-bit samples read as zero, one row RowStride long.
    if (header.BitDepth == 16 && header.ExtraPlane == nullptr)
        zeroLowBytes_.assign(static_cast<size_t>(header.RowStride), 0);
    if (header.HasAlpha() && header.AlphaPlane == nullptr)
        opaqueAlpha_.assign(static_cast<size_t>(header.Width), 0xFF);
    // Needed only when an alpha plane exists: without one, opaqueAlpha_ already serves as both
    // alpha bytes.
    if (header.HasAlphaLow() && header.AlphaLowPlane == nullptr && opaqueAlpha_.empty())
        repeatedAlpha_.resize(static_cast<size_t>(header.Width));
}

PlaneRows PlaneScanlines::RowsAt(int32_t y)
{
    PlaneRows rows{owner_.ImageRow(y), owner_.AlphaRow(y), owner_.ExtraRow(y),
                   owner_.AlphaLowRow(y)};
    if (!opaqueAlpha_.empty()) rows.alpha = rows.alphaLow = opaqueAlpha_.data();
    if (!zeroLowBytes_.empty()) rows.extra = zeroLowBytes_.data();
    if (!repeatedAlpha_.empty()) {
        // The buffer holds a single row, so each call copies that row's width alpha bytes into it.
        std::memcpy(repeatedAlpha_.data(), rows.alpha, repeatedAlpha_.size());
        rows.alphaLow = repeatedAlpha_.data();
    }
    return rows;
}

}  // namespace draxl
