/*
 * Implements the assignment protocol, canvas drawing, graphic file loading and saving, and a
 * process-wide registry mapping extensions and class names to factories. CopyFrom falls back on
 * the source's CopyTo, which raises by default, so a class supports copying either by importing in
 * CopyFrom or by exporting in CopyTo. Registry entries are kept newest first, and lookups take the
 * first match. TPicture uses them to create graphics when loading files or copying graphics of
 * another class.
 */
#include "platform/graphics/Graphics.h"

#include <algorithm>

#include "platform/Exception.h"
#include "platform/os/Streams.h"

namespace draxl {

// --- TPersistent -----------------------------------------------------------------

void TPersistent::CopyFrom(const TPersistent* source)
{
    // AssignError never returns, so a null source is never dereferenced; the message names it
    // "nil".
    if (source == nullptr) AssignError(nullptr);
    source->CopyTo(*this);
}

void TPersistent::CopyTo(TPersistent& dest) const
{
    // Called on dest so the error names dest as the target class and this object as the source.
    dest.AssignError(this);
}

void TPersistent::AssignError(const TPersistent* source) const
{
    throw EConvertError(source == nullptr ? "nil" : source->ClassName(), ClassName());
}

// --- TCanvas -------------------------------------------------------------------

void TCanvas::Draw(int32_t x, int32_t y, TGraphic& graphic)
{
    if (graphic.IsEmpty()) return;
    // Draws at natural size: x 10 and y 20 with a 30 by 40 graphic give the rectangle 10,20 to
    // 40,60.
    graphic.Paint(*this, TRect{x, y, x + graphic.Width(), y + graphic.Height()});
}

void TCanvas::StretchDraw(const TRect& rect, TGraphic& graphic)
{
    if (graphic.IsEmpty()) return;
    graphic.Paint(*this, rect);
}

// --- TGraphic ------------------------------------------------------------------

void TGraphic::SetSize(int32_t width, int32_t height)
{
    SetWidth(width);
    SetHeight(height);
}

void TGraphic::ReadFromFile(const std::string& fileName)
{
    TFileStream file(fileName, TFileStream::Mode::OpenReadDenyWrite);
    TBufferedStream stream(file);
    ReadFromStream(stream);
}

// A failure half way leaves the file as it was.
void TGraphic::WriteToFile(const std::string& fileName)
{
    TFileReplacement file(fileName);
    TBufferedStream stream(file);
    WriteToStream(stream);
    // Flushed before Commit so the buffered bytes reach the replacement before it takes the file's
    // name.
    stream.Flush();
    file.Commit();
}

// --- the registry of graphic classes ----------------------------------------------

namespace {

struct FileFormat {
    std::string extension;  // lower case, without the dot
    std::string description;
    std::string className;
    GraphicFactory factory;
};

// Newest first, so a later registration of an extension hides an earlier one.
// A function-local static so registrations from other translation units'
// static initialisers work whatever the order.
std::vector<FileFormat>& Formats()
{
    static std::vector<FileFormat> formats;
    return formats;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        // ASCII only; going through unsigned char keeps bytes above 127 from turning negative, and
        // they pass unchanged.
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return text;
}

const FileFormat* FindByExtension(const std::string& extension)
{
    const std::string key = Lower(extension);
    for (const FileFormat& format : Formats()) {
        if (format.extension == key) return &format;
    }
    return nullptr;
}

const FileFormat* FindByClass(const std::string& className)
{
    for (const FileFormat& format : Formats()) {
        if (format.className == className) return &format;
    }
    return nullptr;
}

// The extension of the file's own name, without the dot; empty when it has
// none (a dot in a directory name does not count).
std::string ExtensionOf(const std::string& fileName)
{
    const size_t slash = fileName.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = fileName.find_last_of('.');
    // "dir.v2/photo" finds the dot at 3, before the name starting at 7, so it has no extension;
    // "a/b.PNG" gives "PNG".
    if (dot == std::string::npos || dot < nameStart) return {};
    return fileName.substr(dot + 1);
}

}  // namespace

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  const std::string& className, GraphicFactory factory)
{
    auto& formats = Formats();
    // Duplicates are kept rather than replaced; inserting at the front makes the new entry the one
    // lookups find.
    formats.insert(formats.begin(),
                   FileFormat{Lower(extension), description, className, std::move(factory)});
}

void TPicture::UnregisterGraphicClass(const std::string& className)
{
    // Removes every entry of the class, whatever its extension.
    std::erase_if(Formats(), [&](const FileFormat& f) { return f.className == className; });
}

bool TPicture::IsRegisteredExtension(const std::string& extension)
{
    return FindByExtension(extension) != nullptr;
}

std::string TPicture::FileFilter()
{
    std::string filter;
    for (const FileFormat& format : Formats()) {
        if (!filter.empty()) filter += '|';
        filter += format.description + " (*." + format.extension + ")|*." + format.extension;
    }
    return filter;
}

// --- TPicture ------------------------------------------------------------------

void TPicture::SetGraphic(const TGraphic* graphic)
{
    if (graphic == nullptr) {
        graphic_.reset();
        return;
    }
    // Assigning the held graphic to itself would copy it onto itself, so that case does nothing.
    if (graphic == graphic_.get()) return;
    const FileFormat* format = FindByClass(graphic->ClassName());
    // Checked before anything changes, so an unregistered class leaves the held graphic as it was.
    if (format == nullptr) throw EConvertError(graphic->ClassName(), ClassName());
    // A graphic of the same class takes the copy itself and so reuses its
    // memory: a view assigned an image on every step stays cheap.
    if (graphic_ != nullptr && graphic_->ClassName() == graphic->ClassName()) {
        graphic_->CopyFrom(graphic);
        return;
    }
    std::unique_ptr<TGraphic> copy = format->factory();
    copy->CopyFrom(graphic);
    // The held graphic is replaced only after the copy succeeds, so a failing CopyFrom keeps the
    // old one.
    graphic_ = std::move(copy);
}

void TPicture::LoadFromFile(const std::string& fileName)
{
    const std::string extension = ExtensionOf(fileName);
    const FileFormat* format = extension.empty() ? nullptr : FindByExtension(extension);
    if (format == nullptr) throw Exception("Unknown picture file extension (." + extension + ")");
    std::unique_ptr<TGraphic> loaded = format->factory();
    loaded->ReadFromFile(fileName);
    // A failed read throws before this line and so keeps the current graphic.
    graphic_ = std::move(loaded);
}

void TPicture::CopyFrom(const TPersistent* source)
{
    if (source == nullptr) {
        graphic_.reset();
    } else if (const auto* picture = dynamic_cast<const TPicture*>(source)) {
        // A picture holding nothing passes null, which empties this one.
        SetGraphic(picture->Graphic());
    } else if (const auto* graphic = dynamic_cast<const TGraphic*>(source)) {
        SetGraphic(graphic);
    } else {
        TPersistent::CopyFrom(source);
    }
}

}  // namespace draxl
