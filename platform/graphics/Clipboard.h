// The application's clipboard for bitmap data. Graphics put themselves on it
// and take themselves from it through their clipboard formats; the desktop
// tool bridges it to the desktop clipboard through a packed DIB and the
// change handler.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/graphics/Bitmap.h"

namespace draxl {

class TClipboard {
public:
    TClipboard() = default;
    ~TClipboard() { Release(); }
    TClipboard(const TClipboard&) = delete;
    TClipboard& operator=(const TClipboard&) = delete;

    void Clear();
    bool HasFormat(TClipboardFormat format) const;
    TClipboardFormat Format() const { return format_; }
    THandle Data() const { return data_; }
    HPALETTE Palette() const { return palette_; }

    // Stores what the graphic writes in its clipboard format; the store owns
    // the bitmap and palette from then on. When writing fails the content stays.
    void Assign(TGraphic& graphic);
    // Lets the graphic read the stored data. Raises Exception when the store
    // holds no bitmap.
    void AssignTo(TGraphic& graphic) const;

    // --- bridge to the desktop clipboard ---

    // The stored bitmap as a packed DIB; empty when there is none.
    std::vector<uint8_t> PackedDib() const;
    // Replaces the content with a packed DIB's bitmap. Raises Exception for
    // data that is no such DIB, keeping the content.
    void SetPackedDib(std::span<const uint8_t> dib);
    // Runs after every change of the content.
    void SetOnChange(std::function<void()> handler) { onChange_ = std::move(handler); }

private:
    void Store(TClipboardFormat format, THandle data, HPALETTE palette);
    void Release();
    HBITMAP StoredBitmap() const;

    TClipboardFormat format_ = 0;
    THandle data_ = 0;
    HPALETTE palette_ = nullptr;
    std::function<void()> onChange_;
};

// The process-wide clipboard.
TClipboard& Clipboard();

}  // namespace draxl
