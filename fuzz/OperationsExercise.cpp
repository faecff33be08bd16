#include <algorithm>
#include <vector>

#include "FuzzSupport.h"

namespace draxl::fuzz {

namespace {

// Small planes keep every operation fast; a width or height of 65535 still
// fits with the other dimension small.
constexpr uint64_t kMaxPlaneBytes = 4u << 20;
// Pixels compared after a write and a read back, at most.
constexpr int64_t kComparedPixels = 1 << 16;

constexpr TPixelFormat kTargetFormats[] = {TPixelFormat::pf1bit, TPixelFormat::pf8bit,
                                           TPixelFormat::pf24bit, TPixelFormat::pf32bit};
constexpr TPixelFormat kBitmapFormats[] = {
    TPixelFormat::pfDevice, TPixelFormat::pf1bit,  TPixelFormat::pf4bit,  TPixelFormat::pf8bit,
    TPixelFormat::pf15bit,  TPixelFormat::pf16bit, TPixelFormat::pf24bit, TPixelFormat::pf32bit};

// Rectangles from empty to three times the image, mirrored, off the target,
// and anything 32 bits can say.
TRect PickRect(Steering& steer, int32_t width, int32_t height)
{
    const int32_t w = std::max(width, 1);
    const int32_t h = std::max(height, 1);
    switch (steer.Byte() % 5) {
        case 0:
            return {};
        case 1:
            return {0, 0, width, height};
        case 2:
            return {steer.Between(-3 * w, 3 * w), steer.Between(-3 * h, 3 * h),
                    steer.Between(-3 * w, 3 * w), steer.Between(-3 * h, 3 * h)};
        case 3:
            return {3 * w + 64, 0, 6 * w + 64, 3 * h};
        default:
            return {steer.Int32(), steer.Int32(), steer.Int32(), steer.Int32()};
    }
}

// Inside the image, just outside it, or anywhere.
int32_t PickCoordinate(Steering& steer, int32_t size)
{
    switch (steer.Byte() % 4) {
        case 0:
            return steer.Between(0, std::max(size - 1, 0));
        case 1:
            return -1;
        case 2:
            return size;
        default:
            return steer.Int32();
    }
}

// Every path Paint takes by the image's transparency, and the blended one
// asked for directly, into small targets of 1, 8, 24 and 32 bits.
void DrawEverywhere(TPNGObject& image, Steering& steer)
{
    for (TPixelFormat format : kTargetFormats) {
        TBitmap target;
        target.SetPixelFormat(format);
        target.SetSize(steer.Between(1, 64), steer.Between(1, 64));
        const TRect rect = PickRect(steer, image.Width(), image.Height());
        Attempt([&] { image.Paint(target.Canvas(), rect); });
        Attempt([&] { image.PaintBlended(target.Canvas().Handle(), rect); });
    }
}

void TouchPixels(TPNGObject& image, Steering& steer)
{
    for (int i = 0; i < 4; ++i) {
        const int32_t x = PickCoordinate(steer, image.Width());
        const int32_t y = PickCoordinate(steer, image.Height());
        Attempt([&] { image.ReadPixel(x, y); });
        const auto colour = static_cast<COLORREF>(steer.Int32());
        Attempt([&] { image.WritePixel(x, y, colour); });
    }
}

void Resize(TPNGObject& image, Steering& steer)
{
    Attempt([&] { image.ChangeSize(steer.Between(-1, 16), steer.Between(-1, 16)); });
    Attempt([&] { image.SetWidth(steer.Between(-1, 16)); });
}

// A key colour set on the image's own tRNS chunk, and one that comes in
// through a transparent bitmap.
void DrawKeyed(const TPNGObject& image, Steering& steer)
{
    TPNGObject keyed;
    Attempt([&] { keyed.CopyFrom(&image); });
    if (auto* transparency = keyed.ChunkList().FindChunk<TChunktRNS>())
        Attempt([&] { transparency->SetKeyColor(static_cast<COLORREF>(steer.Int32())); });
    DrawEverywhere(keyed, steer);

    TBitmap bitmap;
    Attempt([&] { bitmap.CopyFrom(&image); });
    bitmap.SetTransparentColor(steer.Int32() & 0xFFFFFF);
    bitmap.SetTransparent(true);
    Attempt([&] { keyed.CopyFrom(&bitmap); });
    DrawEverywhere(keyed, steer);
}

void DrawOpaque(const TPNGObject& image, Steering& steer)
{
    TPNGObject opaque;
    Attempt([&] {
        opaque.CopyFrom(&image);
        opaque.DropTransparency();
    });
    DrawEverywhere(opaque, steer);
}

// Into a bitmap of any format and back again; what comes back from a
// complete image must write a file that reads.
void BitmapRoundTrip(const TPNGObject& image, Steering& steer, bool complete)
{
    TBitmap bitmap;
    Attempt([&] { bitmap.CopyFrom(&image); });
    Attempt(
        [&] { bitmap.SetPixelFormat(kBitmapFormats[steer.Byte() % std::size(kBitmapFormats)]); });
    TPNGObject back;
    Attempt([&] { back.CopyFrom(&bitmap); });
    TPNGObject again;
    if (complete) WritesAndReadsBack(back, again);
}

// Out to the clipboard and in again, through the desktop bridge's packed DIB
// as well.
void ClipboardRoundTrip(TPNGObject& image)
{
    TPNGObject pasted;
    Attempt([&] {
        Clipboard().Assign(image);
        Clipboard().AssignTo(pasted);
        Clipboard().SetPackedDib(Clipboard().PackedDib());
        Clipboard().AssignTo(pasted);
    });
    Clipboard().Clear();
}

std::vector<uint8_t> WrittenOrEmpty(TPNGObject& image)
{
    TMemoryStream written;
    Attempt([&] { image.WriteToStream(written); });
    return written.Bytes();
}

// A copy writes the very file its source writes.
void RequireSameFile(TPNGObject& source, TPNGObject& copy)
{
    Require(WrittenOrEmpty(source) == WrittenOrEmpty(copy), "a copy writes another file");
}

int64_t PixelOrError(const TPNGObject& image, int32_t x, int32_t y)
{
    try {
        return image.ReadPixel(x, y);
    } catch (const Exception&) {
        return -1;
    }
}

// Without gamma, writing and reading back keeps every pixel.
void RequireSamePixels(const TPNGObject& written, const TPNGObject& read)
{
    Require(read.Width() == written.Width() && read.Height() == written.Height(),
            "the size changed on a write and read back");
    if (written.ChunkList().FindChunk<TChunkgAMA>() != nullptr) return;
    const int64_t pixels = int64_t{written.Width()} * written.Height();
    for (int64_t i = 0; i < std::min(pixels, kComparedPixels); ++i) {
        const auto x = static_cast<int32_t>(i % written.Width());
        const auto y = static_cast<int32_t>(i / written.Width());
        Require(PixelOrError(written, x, y) == PixelOrError(read, x, y),
                "pixel " + std::to_string(x) + "," + std::to_string(y) +
                    " changed on a write and read back");
    }
}

// Settings of the values the setters take, then the written file must read
// back with the same pixels when the image read in full.
void WriteWithSettings(TPNGObject& image, Steering& steer, bool complete)
{
    image.FilterSet = steer.Byte();
    image.DeflateLevel = steer.Byte() % 10;
    // The writer's output block is IdatLimit bytes, zero-filled, whatever the
    // image's size: near 2^31 every write would fill 2 GiB.
    image.SetIdatLimit(steer.Between(0, 1 << 20));
    image.InterlaceMode = steer.Byte() % 2;
    TPNGObject again;
    if (!complete) {
        Attempt([&] {
            TMemoryStream written;
            image.WriteToStream(written);
        });
        return;
    }
    if (WritesAndReadsBack(image, again)) RequireSamePixels(image, again);
}

}  // namespace

void ExerciseOperations(Input input)
{
    const GdiBalance balance;
    {
        TPNGObject image;
        Input rest;
        const bool complete = ReadImage(image, input, kMaxPlaneBytes, rest);
        Steering steer(rest);

        DrawEverywhere(image, steer);
        DrawKeyed(image, steer);
        DrawOpaque(image, steer);
        BitmapRoundTrip(image, steer, complete);
        ClipboardRoundTrip(image);

        TPNGObject copy;
        Attempt([&] { copy.CopyFrom(&image); });
        if (complete) RequireSameFile(image, copy);
        TouchPixels(copy, steer);
        WriteWithSettings(copy, steer, complete);
        Resize(copy, steer);
        DrawEverywhere(copy, steer);
        WriteWithSettings(copy, steer, complete);
    }
    balance.Check();
}

}  // namespace draxl::fuzz
