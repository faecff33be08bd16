/*
 * Times a callable by its fastest run, reads a whole file as bytes, and gathers the bodies of one
 * chunk type from a PNG.
 */
#include "BenchSupport.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/os/Streams.h"
#include "png/codec/ByteOrder.h"

namespace draxl::bench {

double BestMs(int repeats, const std::function<void()>& run)
{
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

Bytes LoadFile(const std::string& path)
{
    TFileStream stream(path, TFileStream::Mode::OpenReadDenyWrite);
    Bytes bytes(static_cast<size_t>(stream.Size()));
    // Keeps only the bytes Read returns.
    bytes.resize(static_cast<size_t>(stream.Read(bytes.data(), int64_t(bytes.size()))));
    return bytes;
}

Bytes JoinedChunks(const Bytes& png, const char* type)
{
    Bytes joined;
    // Chunks start after the 8-byte signature, and each has 12 bytes of framing: length, type and
    // CRC.
    for (size_t at = 8; at + 12 <= png.size();) {
        const size_t length = LoadBigEndian32(&png[at]);
        // A length past the end stops the walk, keeping the chunks before it.
        if (length > png.size() - at - 12) break;
        if (std::memcmp(&png[at + 4], type, 4) == 0)
            joined.insert(joined.end(), png.begin() + at + 8, png.begin() + at + 8 + length);
        at += length + 12;
    }
    return joined;
}

}  // namespace draxl::bench
