// TBitmap: a graphic holding one bitmap of a chosen pixel format, with a
// canvas to draw on it, a transparent colour, bitmap file streams and the
// clipboard's bitmap format.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gdi/GdiBitmaps.h"
#include "platform/graphics/Graphics.h"

namespace draxl {

// Clipboard formats: a bitmap handle, and the palette that goes with it.
constexpr TClipboardFormat CF_BITMAP = 2;
constexpr TClipboardFormat CF_PALETTE = 9;

// pfDevice is a device bitmap of the screen's 32 bits; the others are DIB
// sections, pf15bit and pf16bit with 5-5-5 and 5-6-5 pixels.
enum class TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit };

class TBitmap : public TGraphic {
public:
    TBitmap();
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    std::string ClassName() const override { return "TBitmap"; }

    // None empties the bitmap, another bitmap is copied with its format and
    // transparency; other sources copy themselves in through their CopyTo.
    void CopyFrom(const TPersistent* source) override;

    // Stretches the bitmap into the rectangle with the canvas's stretch mode;
    // a transparent bitmap leaves the canvas showing where it has its
    // transparent colour.
    void Paint(TCanvas& canvas, const TRect& rect) override;
    bool IsEmpty() const override { return bitmap_ == nullptr; }
    int32_t Width() const override { return width_; }
    int32_t Height() const override { return height_; }
    // A new size keeps the pixels at the top left; new pixels are white.
    void SetWidth(int32_t width) override { Rebuild(format_, width, height_); }
    void SetHeight(int32_t height) override { Rebuild(format_, width_, height); }
    void SetSize(int32_t width, int32_t height) override { Rebuild(format_, width, height); }

    TPixelFormat PixelFormat() const { return format_; }
    // Converts the pixels to the new format.
    void SetPixelFormat(TPixelFormat format);

    TCanvas& Canvas() { return canvas_; }
    HBITMAP Handle() const { return bitmap_; }
    // Takes ownership of bitmap (null empties); format and size follow it.
    void SetHandle(HBITMAP bitmap);
    // Gives up the bitmap to the caller and leaves this one empty.
    HBITMAP ReleaseHandle();

    // clDefault (the initial value) stands for the colour of the bottom-left
    // pixel, as read at the time of asking.
    TColor TransparentColor() const;
    void SetTransparentColor(TColor colour) { transparentColor_ = colour; }

    // Bitmap files: a 14-byte file header and a packed DIB.
    void ReadFromStream(TStream& stream) override;
    void WriteToStream(TStream& stream) override;

    // CF_BITMAP only. Reading copies the given bitmap; writing hands out a
    // copy of this one (null for an empty bitmap) and, for up to 8 bits, a
    // palette of its colours, both owned by the caller from then on.
    void ReadClipboardFormat(TClipboardFormat format, THandle data, HPALETTE palette) override;
    void WriteClipboardFormat(TClipboardFormat& format, THandle& data, HPALETTE& palette) override;

private:
    void Rebuild(TPixelFormat format, int32_t width, int32_t height);
    void Install(HBITMAP bitmap, TPixelFormat format, int32_t width, int32_t height);

    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ stockBitmap_ = nullptr;
    TCanvas canvas_;
    TPixelFormat format_ = TPixelFormat::pfDevice;
    int32_t width_ = 0;
    int32_t height_ = 0;
    TColor transparentColor_ = clDefault;
};

}  // namespace draxl
