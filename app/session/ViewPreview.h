// What a slider step shows: the threshold applied to the pixels the view
// shows, not to the whole image. At 1:1 that is the visible rectangle; at a
// reduction the visible rectangle of a reduced copy of the image as opened,
// made once per image and zoom, sampled as drawing samples a reduction, so
// that either draws the pixels the whole working image would.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "png/png.h"

namespace draxl {

// Where a view shows an image: scaled into image (whose top left is the
// view's), of which visible lies in the viewport; in view coordinates.
struct ViewPlace {
    TRect image;
    TRect visible;
};

// What a view draws: graphic stretched into rect, in view coordinates; no
// graphic, only the background.
struct ViewPart {
    TGraphic* graphic = nullptr;
    TRect rect;
};

class TViewPreview {
public:
    // Makes the pixels shown of a part of the image as opened.
    using Make = std::function<void(const TPNGObject& part, TPNGObject& shown)>;

    // Whether a part can show place: at 1:1 or reduced, and not enlarged,
    // whose resampling reads beyond any part.
    static bool Reaches(const TPNGObject& source, const ViewPlace& place);

    // The reduced copy and the parts of an earlier image go.
    void Forget();

    // The part of source (with shell, MakeImageShell) that place shows, made
    // by make and given the file's gamma, which the view shows. Made again
    // only when place or made changed (a number the caller changes whenever
    // make would make other pixels). Nothing at a reduction where the pixels
    // made are keyed, which drawing reduces by averaging, not by sampling.
    std::optional<ViewPart> Show(const TPNGObject& source, const TPNGObject& shell,
                                 const ViewPlace& place, uint64_t made, const Make& make);

private:
    const TPNGObject& Scaled(const TPNGObject& source, const TPNGObject& shell, const TRect& image);

    TPNGObject reduced_;
    TRect reducedImage_;
    TPNGObject part_;
    std::optional<ViewPlace> partPlace_;
    TPNGObject shown_;
    std::optional<uint64_t> shownMade_;  // with partPlace_
};

}  // namespace draxl
