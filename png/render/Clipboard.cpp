// The clipboard sees an image only as ordinary bitmap data, passed through a
// temporary bitmap.
#include "platform/graphics/Bitmap.h"
#include "png/PngObject.h"
#include "png/chunks/GammaChunk.h"

namespace draxl {

void TPNGObject::ReadClipboardFormat(TClipboardFormat format, THandle data, HPALETTE palette)
{
    TBitmap bitmap;
    bitmap.ReadClipboardFormat(format, data, palette);
    CopyFromBitmapHandle(bitmap.Handle(), false, 0);
}

namespace {

void PaintToClipboard(TPNGObject& image, TClipboardFormat& format, THandle& data, HPALETTE& palette)
{
    TBitmap bitmap;
    bitmap.SetWidth(image.Width());
    bitmap.SetHeight(image.Height());
    image.Paint(bitmap.Canvas(), TRect{0, 0, bitmap.Width(), bitmap.Height()});
    bitmap.WriteClipboardFormat(format, data, palette);
}

}  // namespace

// Samples read exactly carry no gamma yet: the clipboard gets the colours the
// view shows, from a copy with the file's gamma applied.
void TPNGObject::WriteClipboardFormat(TClipboardFormat& format, THandle& data, HPALETTE& palette)
{
    if (ChunkList().FindChunk<TChunkgAMA>() == nullptr)
        return PaintToClipboard(*this, format, data, palette);
    TPNGObject shown;
    shown.CopyFrom(this);
    ApplyFileGamma(shown);
    PaintToClipboard(shown, format, data, palette);
}

}  // namespace draxl
