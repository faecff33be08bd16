// Bitmaps selected into their own contexts, with pixel access, for the tests
// of blits, bitmaps and the clipboard.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiBitmaps.h"
#include "platform/gdi/GdiSurface.h"

namespace draxl::test {

// A DIB section of 1, 4, 8, 24 or 32 bits (16 bits: 5-5-5) whose colour table
// starts with the given colours.
inline HBITMAP MakeSection(int32_t width, int32_t height, uint16_t bitCount, bool topDown = true,
                           std::initializer_list<COLORREF> table = {})
{
    if (bitCount == 16) return CreateSection16(width, height, false);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = topDown ? -height : height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = bitCount;
    info.bmiHeader.biCompression = BI_RGB;
    int i = 0;
    for (COLORREF c : table)
        info.bmiColors[i++] = RGBQUAD{GetBValue(c), GetGValue(c), GetRValue(c), 0};
    void* bits = nullptr;
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits);
}

// Owns a bitmap and a memory context it is selected into.
class Selected {
public:
    explicit Selected(HBITMAP bitmap) : dc_(CreateCompatibleDC(nullptr)), bitmap_(bitmap)
    {
        EXPECT_NE(bitmap, nullptr);
        previous_ = SelectObject(dc_, bitmap_);
    }
    ~Selected()
    {
        SelectObject(dc_, previous_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;

    HDC Dc() const { return dc_; }
    HBITMAP Bitmap() const { return bitmap_; }

    uint32_t Value(int32_t x, int32_t y) const
    {
        const gdi::Surface s = gdi::SurfaceOf(bitmap_);
        return gdi::ReadValue(s, s.Row(y), x);
    }
    void SetValue(int32_t x, int32_t y, uint32_t value)
    {
        const gdi::Surface s = gdi::SurfaceOf(bitmap_);
        gdi::WriteValue(s, s.Row(y), x, value);
    }
    COLORREF Colour(int32_t x, int32_t y) const
    {
        return gdi::ValueToColour(gdi::SurfaceOf(bitmap_), Value(x, y));
    }
    // For colour bitmaps of 24 and 32 bits.
    void Fill(COLORREF colour)
    {
        for (int32_t y = 0; y < bitmap_->height; ++y)
            for (int32_t x = 0; x < bitmap_->width; ++x) SetValue(x, y, colour);
    }

private:
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ previous_ = nullptr;
};

// Every test of the suite ends with as many live GDI objects as it began.
class GdiLeakCheck : public ::testing::Test {
protected:
    void SetUp() override { live_ = GdiLiveObjectCount(); }
    void TearDown() override { EXPECT_EQ(GdiLiveObjectCount(), live_) << "GDI objects leaked"; }

private:
    int live_ = 0;
};

}  // namespace draxl::test
