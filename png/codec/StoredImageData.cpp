/*
 * Pulls the stored image data out of a chunked stream. After eight bytes match kSignature, each
 * chunk is read as an eight-byte frame (big-endian length, four-byte type), then its body, then a
 * four-byte checksum that is passed over. The first IHDR fills the header fields, and one unbroken
 * run of IDAT bodies is joined into data.stream. A short read, an oversized length, image data
 * before a header or an IEND before any image data returns nothing.
 */
#include "png/StoredImageData.h"

#include <algorithm>
#include <cstring>

#include "platform/os/Streams.h"
#include "png/codec/ByteOrder.h"

namespace draxl {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint32_t kLongestChunk = 0x7FFFFFFF;

bool ReadExactly(TStream& stream, void* buffer, size_t count)
{
    auto* at = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        // Read may return fewer bytes than asked, so this loops; zero or less ends it with false
        // and a partly filled buffer.
        const int64_t got = stream.Read(at, int64_t(count));
        if (got <= 0) return false;
        at += got;
        count -= size_t(got);
    }
    return true;
}

// Passes over count bytes by reading them: the stream may be a pipe.
bool Skip(TStream& stream, uint64_t count)
{
    uint8_t buffer[4096];
    while (count > 0) {
        // For count 10000 the reads are 4096, 4096 and 1808 bytes.
        const size_t step = size_t(std::min<uint64_t>(count, sizeof buffer));
        if (!ReadExactly(stream, buffer, step)) return false;
        count -= step;
    }
    return true;
}

void TakeHeader(const uint8_t* body, StoredImageData& data)
{
    data.width = LoadBigEndian32(body);
    data.height = LoadBigEndian32(body + 4);
    data.bitDepth = body[8];
    data.colorType = body[9];
    data.interlace = body[12];
}

}  // namespace

std::optional<StoredImageData> ReadStoredImageData(TStream& stream, size_t maxStreamBytes)
{
    uint8_t signature[8];
    if (!ReadExactly(stream, signature, 8) || std::memcmp(signature, kSignature, 8) != 0)
        return std::nullopt;
    StoredImageData data;
    bool headerSeen = false;
    bool inImageData = false;
    for (;;) {
        uint8_t frame[8];
        if (!ReadExactly(stream, frame, 8)) return std::nullopt;
        const uint32_t length = LoadBigEndian32(frame);
        if (length > kLongestChunk) return std::nullopt;
        const bool isImageData = std::memcmp(frame + 4, "IDAT", 4) == 0;
        // Only the frame of the following chunk has been consumed; its body stays in the stream.
        if (inImageData && !isImageData) break;  // the run has ended
        if (isImageData) {
            if (!headerSeen || data.stream.size() + length > maxStreamBytes) return std::nullopt;
            const size_t at = data.stream.size();
            data.stream.resize(at + length);
            if (!ReadExactly(stream, data.stream.data() + at, length)) return std::nullopt;
            inImageData = true;
        } else if (std::memcmp(frame + 4, "IHDR", 4) == 0 && !headerSeen) {
            uint8_t body[13];
            if (length != 13 || !ReadExactly(stream, body, 13)) return std::nullopt;
            TakeHeader(body, data);
            headerSeen = true;
        } else if (std::memcmp(frame + 4, "IEND", 4) == 0) {
            return std::nullopt;
        } else if (!Skip(stream, length)) {
            return std::nullopt;
        }
        if (!Skip(stream, 4)) return std::nullopt;  // the check sum
    }
    return data;
}

}  // namespace draxl
