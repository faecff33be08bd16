// Placeholders until drawing, pixel access and bitmap conversion land.
#include "png/PngObject.h"

namespace draxl {

void TPNGObject::Paint(TCanvas&, const TRect&) {}
void TPNGObject::PaintBlended(HDC, const TRect&) {}
COLORREF TPNGObject::ReadPixel(int32_t, int32_t) const { return 0; }
void TPNGObject::WritePixel(int32_t, int32_t, COLORREF) {}
void TPNGObject::ChangeSize(int32_t, int32_t) {}
void TPNGObject::CopyFromBitmapHandle(HBITMAP, bool, COLORREF) {}
void TPNGObject::ReadClipboardFormat(TClipboardFormat, THandle, HPALETTE) {}
void TPNGObject::WriteClipboardFormat(TClipboardFormat&, THandle&, HPALETTE&) {}
bool TPNGObject::CopyFromBitmap(const TPersistent*) { return false; }
// Copying into another TPNGObject goes through that object's CopyFrom with this one as source. Any
// other destination is handed to TGraphic::CopyTo.
void TPNGObject::CopyTo(TPersistent& dest) const
{
    // dynamic_cast yields null when dest is not a TPNGObject, so that case falls through to the
    // base class.
    if (auto* image = dynamic_cast<TPNGObject*>(&dest)) {
        image->CopyFrom(this);
        return;
    }
    TGraphic::CopyTo(dest);
}

}  // namespace draxl
