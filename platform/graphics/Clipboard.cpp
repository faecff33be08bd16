/*
 * Holds one clipboard entry (a format, a data handle and a palette) and owns the GDI objects in
 * it. Every change goes through Store, which frees the old content, takes the new content and then
 * runs the change handler.
 */
#include "platform/graphics/Clipboard.h"

#include "platform/Exception.h"
#include "platform/gdi/GdiScope.h"
#include "platform/gdi/PackedDib.h"

namespace draxl {

TClipboard& Clipboard()
{
    static TClipboard clipboard;
    return clipboard;
}

void TClipboard::Clear()
{
    Store(0, 0, nullptr);
}

bool TClipboard::HasFormat(TClipboardFormat format) const
{
    // A palette is asked for apart from the format, since it travels alongside a bitmap.
    if (format == CF_PALETTE) return palette_ != nullptr;
    return data_ != 0 && format == format_;
}

HBITMAP TClipboard::StoredBitmap() const
{
    if (format_ != CF_BITMAP) return nullptr;
    return dynamic_cast<BitmapObject*>(reinterpret_cast<GdiObject*>(data_));
}

void TClipboard::Release()
{
    DeleteObject(StoredBitmap());
    DeleteObject(palette_);
    format_ = 0;
    data_ = 0;
    palette_ = nullptr;
}

void TClipboard::Store(TClipboardFormat format, THandle data, HPALETTE palette)
{
    Release();
    format_ = format;
    data_ = data;
    palette_ = palette;
    // Runs once the new content is in place, so the handler reads the new state; Clear fires it
    // too.
    if (onChange_) onChange_();
}

void TClipboard::Assign(TGraphic& graphic)
{
    TClipboardFormat format = 0;
    THandle data = 0;
    HPALETTE palette = nullptr;
    graphic.WriteClipboardFormat(format, data, palette);
    // Stored only after the graphic has written, so a throw leaves the old content. A graphic that
    // writes nothing leaves the locals empty and so clears the store.
    Store(format, data, palette);
}

void TClipboard::AssignTo(TGraphic& graphic) const
{
    if (StoredBitmap() == nullptr) throw Exception("The clipboard holds no bitmap");
    graphic.ReadClipboardFormat(format_, data_, palette_);
}

std::vector<uint8_t> TClipboard::PackedDib() const
{
    return PackedDibOf(StoredBitmap());
}

void TClipboard::SetPackedDib(std::span<const uint8_t> dib)
{
    HBITMAP bitmap = BitmapFromPackedDib(dib);
    Store(CF_BITMAP, reinterpret_cast<THandle>(bitmap), nullptr);
}

}  // namespace draxl
