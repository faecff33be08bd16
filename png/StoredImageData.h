// The image data of a PNG file as the file stores it: what the optimising
// writer may keep when it makes nothing smaller from the same pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace draxl {

class TStream;

struct StoredImageData {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t bitDepth = 0;
    uint8_t colorType = 0;
    uint8_t interlace = 0;
    std::vector<uint8_t> stream;  // the zlib stream of its first run of IDAT chunks
};

// Reads the header and the image data of the PNG file in stream, up to
// maxStreamBytes of it; none when the file is no PNG, ends early or holds
// more. Check sums are not looked at: the writer keeps the data only once it
// has found that it decodes to the scanlines it would write.
std::optional<StoredImageData> ReadStoredImageData(TStream& stream, size_t maxStreamBytes);

}  // namespace draxl
