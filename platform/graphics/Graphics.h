// Graphics classes: the assignable root, canvases, graphics and the picture
// container that creates graphics by file extension.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"

namespace draxl {

class TStream;

struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
};

// Root of objects that can take each other's content.
class TPersistent {
public:
    virtual ~TPersistent() = default;
    virtual std::string ClassName() const = 0;

    // Copies source into this object. The default hands the work to the
    // source's CopyTo; a null source, or a source that cannot, raises
    // EConvertError ("Cannot assign a <source> to a <this>").
    virtual void CopyFrom(const TPersistent* source);
    // Copies this object into dest; the default raises EConvertError.
    virtual void CopyTo(TPersistent& dest) const;

protected:
    [[noreturn]] void AssignError(const TPersistent* source) const;
};

class TGraphic;

// A drawing surface around a device context it does not own.
class TCanvas {
public:
    HDC Handle() const { return handle_; }
    void SetHandle(HDC dc) { handle_ = dc; }

    void Draw(int32_t x, int32_t y, TGraphic& graphic);
    void StretchDraw(const TRect& rect, TGraphic& graphic);

private:
    HDC handle_ = nullptr;
};

using TClipboardFormat = uint32_t;
using THandle = uintptr_t;

// Base of every graphic: a picture element that can be drawn, sized, loaded
// and saved.
class TGraphic : public TPersistent {
public:
    virtual void Paint(TCanvas& canvas, const TRect& rect) = 0;
    virtual bool IsEmpty() const = 0;
    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
    virtual void SetWidth(int32_t width) = 0;
    virtual void SetHeight(int32_t height) = 0;
    virtual void SetSize(int32_t width, int32_t height);  // width, then height
    virtual HPALETTE PaletteHandle() const { return nullptr; }
    virtual void SetPaletteHandle(HPALETTE) {}
    virtual bool IsTransparent() const { return transparent_; }
    virtual void SetTransparent(bool transparent) { transparent_ = transparent; }

    virtual void ReadFromStream(TStream& stream) = 0;
    virtual void WriteToStream(TStream& stream) = 0;
    virtual void ReadFromFile(const std::string& fileName);
    virtual void WriteToFile(const std::string& fileName);
    virtual void ReadClipboardFormat(TClipboardFormat format, THandle data, HPALETTE palette) = 0;
    virtual void WriteClipboardFormat(TClipboardFormat& format, THandle& data,
                                      HPALETTE& palette) = 0;

private:
    bool transparent_ = false;
};

using GraphicFactory = std::function<std::unique_ptr<TGraphic>()>;

// Holds one graphic; creates the graphic class registered for a file's
// extension when a file is loaded by name.
class TPicture : public TPersistent {
public:
    std::string ClassName() const override { return "TPicture"; }

    TGraphic* Graphic() const { return graphic_.get(); }
    // Stores a copy of graphic (or nothing for null): the held graphic copies
    // it when it is of the same class, else a new graphic of the registered
    // class does.
    void SetGraphic(const TGraphic* graphic);
    void LoadFromFile(const std::string& fileName);
    void CopyFrom(const TPersistent* source) override;

    // Registration by extension (without the dot, compared case-insensitively).
    // className identifies the class for copying and unregistering.
    static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                   const std::string& className, GraphicFactory factory);
    static void UnregisterGraphicClass(const std::string& className);
    static bool IsRegisteredExtension(const std::string& extension);
    // "Portable Network Graphics (*.png)|*.png" style filter of every format.
    static std::string FileFilter();

private:
    std::unique_ptr<TGraphic> graphic_;
};

}  // namespace draxl
