#include "app/ui/ViewSurface.h"

#include <algorithm>

#include "png/png.h"

namespace draxl {

namespace {

bool Intersects(const TRect& a, const TRect& b)
{
    return std::max(a.Left, b.Left) < std::min(a.Right, b.Right) &&
           std::max(a.Top, b.Top) < std::min(a.Bottom, b.Bottom);
}

uint32_t OpaquePixel(COLORREF colour)
{
    return 0xFF000000u | (uint32_t{GetRValue(colour)} << 16) | (uint32_t{GetGValue(colour)} << 8) |
           GetBValue(colour);
}

}  // namespace

ViewSurface::ViewSurface() : dc_(CreateCompatibleDC(nullptr))
{
    if (!dc_) throw EOutOfMemory();
    canvas_.SetHandle(dc_.Get());
}

ViewSurface::~ViewSurface() = default;

void ViewSurface::Render(TGraphic* graphic, const TRect& imageRect, const TRect& area,
                         COLORREF background)
{
    Reserve(area.Right - area.Left, area.Bottom - area.Top);
    Fill(background);
    Draw(graphic, imageRect, area);
}

void ViewSurface::Render(TGraphic* graphic, const TRect& imageRect, const TRect& area,
                         COLORREF background, COLORREF light, COLORREF dark)
{
    Render(graphic, imageRect, imageRect, area, background, light, dark);
}

void ViewSurface::Render(TGraphic* graphic, const TRect& imageRect, const TRect& partRect,
                         const TRect& area, COLORREF background, COLORREF light, COLORREF dark)
{
    Reserve(area.Right - area.Left, area.Bottom - area.Top);
    Fill(background);
    if (graphic != nullptr && Intersects(imageRect, area))
        FillChecker(imageRect, area, light, dark);
    Draw(graphic, partRect, area);
}

void ViewSurface::Draw(TGraphic* graphic, const TRect& imageRect, const TRect& area)
{
    if (graphic == nullptr || !Intersects(imageRect, area)) return;
    // The section is the only clip there is: the graphic draws whatever of
    // imageRect falls inside it.
    const TRect shifted{imageRect.Left - area.Left, imageRect.Top - area.Top,
                        imageRect.Right - area.Left, imageRect.Bottom - area.Top};
    canvas_.StretchDraw(shifted, *graphic);
}

// Only a section of exactly the asked size is kept: a larger one would make
// the graphic paint more than the area needs.
void ViewSurface::Reserve(int32_t width, int32_t height)
{
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (section_ && width == width_ && height == height_) return;

    selection_.reset();
    section_.Reset(nullptr);
    bits_ = nullptr;
    width_ = height_ = 0;

    const BITMAPINFO info = TopDown32BitInfo(width, height);
    void* bits = nullptr;
    section_.Reset(CreateDIBSection(dc_.Get(), &info, DIB_RGB_COLORS, &bits));
    if (!section_ || bits == nullptr) throw EOutOfMemory();
    selection_ = std::make_unique<ScopedSelection>(dc_.Get(), section_.Get());
    bits_ = static_cast<uint8_t*>(bits);
    width_ = width;
    height_ = height;
}

// The fourth byte is set once here; drawing leaves it alone, so every pixel
// stays opaque for the toolkit.
void ViewSurface::Fill(COLORREF background)
{
    auto* pixels = reinterpret_cast<uint32_t*>(bits_);
    std::fill_n(pixels, size_t(width_) * size_t(height_), OpaquePixel(background));
}

// The squares are fixed to the image's corner, so scrolling moves them with it.
void ViewSurface::FillChecker(const TRect& imageRect, const TRect& area, COLORREF light,
                              COLORREF dark)
{
    const uint32_t colours[2] = {OpaquePixel(light), OpaquePixel(dark)};
    const int32_t left = std::max(imageRect.Left, area.Left);
    const int32_t right = std::min(imageRect.Right, area.Right);
    const int32_t top = std::max(imageRect.Top, area.Top);
    const int32_t bottom = std::min(imageRect.Bottom, area.Bottom);
    for (int32_t y = top; y < bottom; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(bits_ + size_t(y - area.Top) * Stride());
        const int32_t rowSquare = (y - imageRect.Top) / kCheckerSide;
        for (int32_t x = left; x < right;) {
            const int32_t square = (x - imageRect.Left) / kCheckerSide;
            const int32_t end = std::min(right, imageRect.Left + (square + 1) * kCheckerSide);
            std::fill(row + (x - area.Left), row + (end - area.Left),
                      colours[(square + rowSquare) & 1]);
            x = end;
        }
    }
}

}  // namespace draxl
