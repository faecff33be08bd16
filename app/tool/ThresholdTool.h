// The tool's own job, free of any window code so that the window, the command
// line and the fuzz targets share one path: the image as opened, its working
// copy, and the threshold that blackens every pixel whose alpha is below it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/tool/AlphaCleanup.h"

namespace draxl {

class TGraphic;
class TPNGObject;
class TStream;

// What a threshold does to an image, by the kind of alpha it has.
enum class ThresholdEffect {
    Empty,           // no image
    PerPixel,        // grey or RGB with an alpha channel, 8 or 16 bits
    PaletteEntries,  // indexed with a tRNS table: the entries below the threshold
    NoAlpha,         // no alpha, or only a transparent key colour: left as it is
};

ThresholdEffect EffectOf(const TPNGObject& image);

// Blackens, in place, every pixel of image whose alpha is below threshold
// (clamped to 0..255); alpha values stay. For a caller that needs no copy of
// the image as opened, such as the command line.
void BlackenBelow(TPNGObject& image, int32_t threshold);

// Makes an image opaque: drops its alpha channel, its transparency chunk
// (palette alphas or key colour) and the significant bits of its alpha; an
// empty image stays empty.
void DropAlpha(TPNGObject& image);

// The most plane memory an image may have for the window to clean it up with
// options: the buffers of their rules are held beside the window's three
// images.
uint64_t WindowCleanupPlaneLimit(const CleanupOptions& options);

// Rebuilds working as a copy of source in which every pixel whose alpha is
// below threshold (clamped to 0..255) is black; alpha values stay. An empty
// source leaves working empty. What that means for images other than 8-bit
// RGBA is what EffectOf tells. options choose another clean-up than
// blackening; the result counts the pixels below the threshold, counted in
// the same pass. Rules that hold buffers (Bleed) leave working as a plain copy
// of an image whose planes exceed bufferPlaneLimit (by default
// WindowCleanupPlaneLimit; status BleedTooLarge).
CleanupResult ApplyThreshold(const TPNGObject& source, TPNGObject& working, int32_t threshold,
                             const CleanupOptions& options = {});
CleanupResult ApplyThreshold(const TPNGObject& source, TPNGObject& working, int32_t threshold,
                             const CleanupOptions& options, uint64_t bufferPlaneLimit);

// The opaque preview of a threshold change: ApplyThreshold, then the working
// copy's transparency dropped.
CleanupResult ApplyThresholdOpaque(const TPNGObject& source, TPNGObject& working, int32_t threshold,
                                   const CleanupOptions& options = {});

// The most plane memory the window lets a file claim: it holds the image as
// opened, its working copy and the view's copy, and saves one of them
// (optimised, at most), all
// within ToolUsableMemory (MemoryBudget.h; an open holds two new images beside the three
// until it succeeds, which stays within a save's peak). A larger file fails at
// once with a message naming its size and the limit, instead of decoding rows
// until memory runs out.
uint64_t WindowPlaneLimit();

// The most chunks the tool keeps from one file.
constexpr size_t kToolChunkLimit = 65536;
// The longest chunk body the tool holds (no standard chunk comes near it),
// so that a stream that goes on cannot make one chunk take more.
constexpr int32_t kToolChunkBodyLimit = 256 << 20;

// Gives image the tool's limits, with planes of at most planeLimit bytes.
void ApplyToolLimits(TPNGObject& image, uint64_t planeLimit);

// No limit on the pixels of an image.
constexpr uint64_t kNoPixelLimit = UINT64_MAX;

// Raises EPNGSizeExceeds, naming the image's size and the limit, when the
// header of image claims more than maxPixels pixels. A file of a few hundred
// kilobytes may claim billions of pixels that take seconds and gigabytes to
// decode: a service bounds the work per file with this.
void RefuseMorePixelsThan(const TPNGObject& image, uint64_t maxPixels);

// The most pixels an image the window opens may have (its settings' limit);
// kNoPixelLimit until set.
void SetWindowPixelLimit(uint64_t maxPixels);
uint64_t WindowPixelLimit();

// Reads fileName into source with the tool's limits (the window's planes and
// pixels unless planeLimit and pixelLimit say otherwise), keeping every
// sample as the file holds it (no gamma applied), so that saving changes
// nothing but what the threshold blackens. An image over pixelLimit is
// refused once its header is read, before its planes are made. A file the
// tool could not write back valid is refused (EDamagedImage, see
// CheckChunkStructure); the result notes each ancillary chunk dropped to
// keep it valid.
using OpenNotes = std::vector<std::string>;
OpenNotes OpenSourceImage(TPNGObject& source, const std::string& fileName);
OpenNotes OpenSourceImage(TPNGObject& source, const std::string& fileName, uint64_t planeLimit,
                          uint64_t pixelLimit = kNoPixelLimit);
// The same from a stream that may be a pipe (standard input).
OpenNotes OpenSourceImage(TPNGObject& source, TStream& stream, uint64_t planeLimit,
                          uint64_t pixelLimit = kNoPixelLimit);

// Gives a view's own copy of an image the file's gamma, so that it shows the
// colours the file is meant to have; other graphics stay as they are.
void ApplyViewGamma(TGraphic* graphic);

// Lets every picture that loads a PNG file by its name (the open dialog's
// preview) read it with the tool's limits too, the window's pixel limit
// among them.
void UseToolLimitsForPictures();

// Writes working to fileName at the strongest deflate level, with the other
// settings the copy took from the opened image.
void SaveWorkingImage(TPNGObject& working, const std::string& fileName);
// The same to a stream that may be a pipe (standard output).
void SaveWorkingImage(TPNGObject& working, TStream& stream);
// Writes image to stream at the fastest deflate level, for a hand-over that
// must not keep the user waiting (the clipboard); the pixels are the same.
void WriteQuickImage(TPNGObject& image, TStream& stream);

}  // namespace draxl
