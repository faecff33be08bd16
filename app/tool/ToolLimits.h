// The limits the tool reads every file with, so that no file, however it is
// made, takes more memory or time than the machine can give the job.
#pragma once

#include <cstddef>
#include <cstdint>

namespace draxl {

class TPNGObject;
struct CleanupOptions;

// The most plane memory the window lets a file claim: it holds the image as
// opened, its working copy and the view's copy, and saves one of them
// (optimised, at most), all within ToolUsableMemory (MemoryBudget.h; an open
// holds two new images beside the three until it succeeds, which stays
// within a save's peak). A larger file fails at once with a message naming
// its size and the limit, instead of decoding rows until memory runs out.
uint64_t WindowPlaneLimit();

// The most plane memory an image may have for the window to clean it up with
// options: the buffers of their rules are held beside the window's three
// images.
uint64_t WindowCleanupPlaneLimit(const CleanupOptions& options);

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

// Lets every picture that loads a PNG file by its name (the open dialog's
// preview) read it with the tool's limits too, the window's pixel limit
// among them.
void UseToolLimitsForPictures();

}  // namespace draxl
