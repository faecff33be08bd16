/*
 * Show builds the preview in three cached stages and runs them in order. The first is a copy of
 * the source reduced to the view's image size, kept per zoom. The second samples that copy's
 * visible rectangle, kept per clipped place. The third is the caller's made pixels with view
 * gamma, kept per made number. When an earlier stage is rebuilt, the later stage's key is dropped,
 * so a new part always runs make again. Forget clears all three stages for a new image.
 */
#include "app/session/ViewPreview.h"

#include <algorithm>

#include "app/tool/ImageParts.h"
#include "app/tool/ThresholdTool.h"

namespace draxl {

namespace {

bool SameRect(const TRect& a, const TRect& b)
{
    return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

bool SamePlace(const ViewPlace& a, const ViewPlace& b)
{
    return SameRect(a.image, b.image) && SameRect(a.visible, b.visible);
}

TRect Intersection(const TRect& a, const TRect& b)
{
    return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
            std::min(a.Bottom, b.Bottom)};
}

bool IsEmpty(const TRect& rect)
{
    return rect.Right <= rect.Left || rect.Bottom <= rect.Top;
}

}  // namespace

// True at 1:1 or at a reduction; false once the image rectangle extends past the source's width or
// height.
bool TViewPreview::Reaches(const TPNGObject& source, const ViewPlace& place)
{
    return place.image.Right <= source.Width() && place.image.Bottom <= source.Height();
}

void TViewPreview::Forget()
{
    reduced_.ClearChunks();
    reducedImage_ = {};
    part_.ClearChunks();
    partPlace_.reset();
    shown_.ClearChunks();
    shownMade_.reset();
}

// The image as opened, or its copy reduced to image's size: the reduced
// copy is made once per zoom.
const TPNGObject& TViewPreview::Scaled(const TPNGObject& source, const TPNGObject& shell,
                                       const TRect& image)
{
    // At 1:1 the source itself is the scaled image, and no copy is made.
    if (image.Right == source.Width() && image.Bottom == source.Height()) return source;
    if (!SameRect(image, reducedImage_) || reduced_.IsEmpty()) {
        // The key is cleared before sampling so that it names reduced_ only once the copy is
        // complete.
        reducedImage_ = {};
        SamplePixels(source, shell, ShownPixels(source.Width(), image.Right, 0, image.Right),
                     ShownPixels(source.Height(), image.Bottom, 0, image.Bottom), reduced_);
        reducedImage_ = image;
    }
    return reduced_;
}

std::optional<ViewPart> TViewPreview::Show(const TPNGObject& source, const TPNGObject& shell,
                                           const ViewPlace& place, uint64_t made, const Make& make)
{
    // Clips visible to the image; e.g. image {0,0,400,300} and visible {100,50,800,600} give
    // {100,50,400,300}.
    const ViewPlace shownPlace{place.image, Intersection(place.visible, place.image)};
    // Nothing of the image is in view: a ViewPart with no graphic, so only the background is
    // drawn.
    if (IsEmpty(shownPlace.visible)) return ViewPart{};
    if (!partPlace_ || !SamePlace(*partPlace_, shownPlace)) {
        partPlace_.reset();
        // A new part invalidates shown_, so make runs again below even if made is unchanged.
        shownMade_.reset();
        const TRect& visible = shownPlace.visible;
        const TPNGObject& scaled = Scaled(source, shell, place.image);
        // The scaled image already has the view's size, so this takes the visible columns and rows
        // one for one.
        SamplePixels(
            scaled, shell, ShownPixels(scaled.Width(), scaled.Width(), visible.Left, visible.Right),
            ShownPixels(scaled.Height(), scaled.Height(), visible.Top, visible.Bottom), part_);
        partPlace_ = shownPlace;
    }
    if (shownMade_ != made) {
        shownMade_.reset();
        make(part_, shown_);
        ApplyViewGamma(&shown_);
        shownMade_ = made;
    }
    const bool reduced = place.image.Right < source.Width() || place.image.Bottom < source.Height();
    // Keyed pixels at a reduction would be averaged by drawing rather than sampled, so no part is
    // offered.
    if (reduced && !shown_.IsEmpty() && shown_.TransparencyKind() == TransparencyKind::Binary)
        return std::nullopt;
    return ViewPart{&shown_, shownPlace.visible};
}

}  // namespace draxl
