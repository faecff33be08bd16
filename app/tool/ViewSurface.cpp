#include "app/tool/ViewSurface.h"

#include <algorithm>

#include "platform/Exception.h"
#include "platform/GdiBitmaps.h"

namespace draxl {

namespace {

bool Intersects(const TRect& a, const TRect& b)
{
    return std::max(a.Left, b.Left) < std::min(a.Right, b.Right) &&
           std::max(a.Top, b.Top) < std::min(a.Bottom, b.Bottom);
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
    const uint32_t pixel = 0xFF000000u | (uint32_t{GetRValue(background)} << 16) |
                           (uint32_t{GetGValue(background)} << 8) | GetBValue(background);
    auto* pixels = reinterpret_cast<uint32_t*>(bits_);
    std::fill_n(pixels, size_t(width_) * size_t(height_), pixel);
}

}  // namespace draxl
