// The pixels of one repainted area of an image view: a 32-bit top-down
// section into which a picture's graphic paints itself through the library,
// ready to be shown as it is by any toolkit that takes 0xFFRRGGBB pixels.
#pragma once

#include <cstdint>
#include <memory>

#include "png/png.h"

namespace draxl {

class ViewSurface {
public:
    ViewSurface();
    ~ViewSurface();
    ViewSurface(const ViewSurface&) = delete;
    ViewSurface& operator=(const ViewSurface&) = delete;

    // Fills area with background and lets graphic (may be null) paint itself
    // stretched into imageRect; both rectangles are in view coordinates.
    // The second form puts the image over a backdrop of its own: a
    // checkerboard of light and dark squares, or one colour where they are
    // the same; the rest of the area keeps background.
    // Raises EOutOfMemory when the section cannot be had; errors of the
    // graphic's drawing reach the caller.
    void Render(TGraphic* graphic, const TRect& imageRect, const TRect& area, COLORREF background);
    void Render(TGraphic* graphic, const TRect& imageRect, const TRect& area, COLORREF background,
                COLORREF light, COLORREF dark);
    // The same where graphic holds only a part of the image, which it paints
    // stretched into partRect; the backdrop still covers imageRect.
    void Render(TGraphic* graphic, const TRect& imageRect, const TRect& partRect, const TRect& area,
                COLORREF background, COLORREF light, COLORREF dark);

    // The side of a checkerboard square, in view pixels.
    static constexpr int32_t kCheckerSide = 8;

    // The last rendered area: rows top first, each pixel blue, green, red, 255.
    const uint8_t* Bits() const { return bits_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int32_t Stride() const { return 4 * width_; }

private:
    void Reserve(int32_t width, int32_t height);
    void Fill(COLORREF background);
    void Draw(TGraphic* graphic, const TRect& imageRect, const TRect& area);
    void FillChecker(const TRect& imageRect, const TRect& area, COLORREF light, COLORREF dark);

    ScopedDC dc_;
    ScopedBitmap section_;
    std::unique_ptr<ScopedSelection> selection_;
    TCanvas canvas_;
    uint8_t* bits_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

}  // namespace draxl
