// Writing an image as small as the writer can make it: the same chunks and
// samples as a plain write, with the filter of every scanline, the deflate
// effort and the split into IDAT chunks chosen for the smallest file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace draxl {

class TPNGObject;
class TStream;
struct StoredImageData;

enum class OptimizeEffort {
    Normal,  // strategies ranked by a fast compression, the best compressed strongly
    // Also the final stream by zopfli, many times slower: minutes for a
    // 16-megapixel photo. Never larger than Normal makes it.
    Max,
};

struct OptimizeOptions {
    // Writes the image without interlacing, whatever its InterlaceMode.
    bool noInterlace = false;
    // Keeps the colour type and bit depth as read. Otherwise the smallest
    // format that holds every decoded sample of every pixel unchanged is
    // written (fewer channels or bits, a palette), with the chunks that
    // depend on the format converted.
    bool keepFormat = false;
    // Worker threads; 0 takes every core the process may run on. The bytes
    // written do not depend on it.
    int32_t threads = 0;
    OptimizeEffort effort = OptimizeEffort::Normal;
    // The image data of the file the image was read from, held by the
    // caller. It is written instead of what the writer makes when it is
    // smaller and decodes to the very scanlines the writer would write.
    const StoredImageData* original = nullptr;
};

// What WriteOptimized holds at most beside the image and two buffers of about
// the size of its filtered scanlines (which a plain write holds too): the
// sample it ranks the filterings on, its candidate streams and the
// compressors of its threads.
constexpr uint64_t kOptimizeWorkingBytes = uint64_t{96} << 20;

// Called on the caller's thread with the steps done of all steps.
using OptimizeProgress = std::function<void(int32_t done, int32_t total)>;

struct OptimizeResult {
    std::string
        strategy;       // the filtering that won, such as "paeth" or "brute"; "input" for original
    int32_t level = 0;  // deflate level of the stream (zlib's for 16-bit, zopfli's passes)
    uint64_t imageDataBytes = 0;  // zlib stream bytes, without chunk framing
};

// Writes the signature and every chunk of image as WriteToStream does. The
// image's settings are left as they were.
OptimizeResult WriteOptimized(TPNGObject& image, TStream& target,
                              const OptimizeOptions& options = {},
                              const OptimizeProgress& progress = {});

}  // namespace draxl
