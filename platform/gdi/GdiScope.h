// Owners for temporary GDI objects, so that an exception or an early return
// releases them. Declare the context first, then its objects, then their
// selections: destruction runs in reverse and so deselects before deleting.
#pragma once

#include "platform/gdi/Gdi.h"

namespace draxl {

class ScopedDC {
public:
    explicit ScopedDC(HDC dc) : dc_(dc) {}
    ~ScopedDC() { DeleteDC(dc_); }
    ScopedDC(const ScopedDC&) = delete;
    ScopedDC& operator=(const ScopedDC&) = delete;

    HDC Get() const { return dc_; }
    HDC Release()
    {
        HDC dc = dc_;
        dc_ = nullptr;
        return dc;
    }
    explicit operator bool() const { return dc_ != nullptr; }

private:
    HDC dc_;
};

template <class Handle>
class ScopedObject {
public:
    explicit ScopedObject(Handle object = nullptr) : object_(object) {}
    ~ScopedObject() { DeleteObject(object_); }
    ScopedObject(const ScopedObject&) = delete;
    ScopedObject& operator=(const ScopedObject&) = delete;

    Handle Get() const { return object_; }
    void Reset(Handle object)
    {
        DeleteObject(object_);
        object_ = object;
    }
    Handle Release()
    {
        Handle object = object_;
        object_ = nullptr;
        return object;
    }
    explicit operator bool() const { return object_ != nullptr; }

private:
    Handle object_;
};

using ScopedBitmap = ScopedObject<HBITMAP>;
using ScopedPalette = ScopedObject<HPALETTE>;

// Selects a bitmap into a context and puts the previous one back on exit.
class ScopedSelection {
public:
    ScopedSelection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
    ~ScopedSelection()
    {
        if (previous_ != nullptr) SelectObject(dc_, previous_);
    }
    ScopedSelection(const ScopedSelection&) = delete;
    ScopedSelection& operator=(const ScopedSelection&) = delete;

    bool Selected() const { return previous_ != nullptr; }

private:
    HDC dc_;
    HGDIOBJ previous_;
};

}  // namespace draxl
