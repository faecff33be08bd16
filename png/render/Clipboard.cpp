// The clipboard sees an image only as ordinary bitmap data, passed through a
// temporary bitmap.
#include "platform/Bitmap.h"
#include "png/PngObject.h"

namespace draxl {

void TPNGObject::ReadClipboardFormat(TClipboardFormat format, THandle data, HPALETTE palette)
{
    TBitmap bitmap;
    bitmap.ReadClipboardFormat(format, data, palette);
    CopyFromBitmapHandle(bitmap.Handle(), false, 0);
}

void TPNGObject::WriteClipboardFormat(TClipboardFormat& format, THandle& data, HPALETTE& palette)
{
    TBitmap bitmap;
    bitmap.SetWidth(Width());
    bitmap.SetHeight(Height());
    Paint(bitmap.Canvas(), TRect{0, 0, bitmap.Width(), bitmap.Height()});
    bitmap.WriteClipboardFormat(format, data, palette);
}

}  // namespace draxl
