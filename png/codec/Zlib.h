// The small layer over zlib that the image data codec and the compressed text
// chunk share: one streaming job (channel) and whole-buffer helpers.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace draxl {

class TStream;

// One streaming zlib job with its byte block and the stream it reads
// (inflate: input block of 65535 bytes) or writes (deflate: output block).
struct ZlibChannel {
    z_stream state{};
    std::vector<uint8_t> block;
    TStream* stream = nullptr;
};

void BeginInflate(TStream& stream, ZlibChannel& channel);
void EndInflate(ZlibChannel& channel);
void BeginDeflate(TStream& stream, int level, size_t blockSize, ZlibChannel& channel);
void EndDeflate(ZlibChannel& channel);

// Text of a zlib result code from -6 to 2, such as "data error (-3)".
const std::string& ZlibErrorText(int code);

// Whole-buffer (de)compression of one complete zlib stream. output receives
// what was produced, also the part made before a failure. Inflating fails
// once the output would pass maxOutput bytes: a small stream can claim
// gigabytes.
bool InflateBuffer(const uint8_t* input, size_t inputSize, std::vector<uint8_t>& output,
                   size_t maxOutput = SIZE_MAX);
bool DeflateBuffer(const uint8_t* input, size_t inputSize, int level, std::vector<uint8_t>& output);

}  // namespace draxl
