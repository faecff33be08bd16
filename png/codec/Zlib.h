// The small layer over the deflate engines that the image data codec and the
// compressed text chunk share: the streaming inflate job (channel) of the
// image data reader, zlib's result texts, and whole-buffer helpers.
#pragma once

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace draxl {

class TStream;

// One streaming inflate of a zlib-format stream with its input block of
// 65535 bytes and the stream that fills it. ISA-L inflates the deflate data;
// the zlib header and the Adler-32 trailer are read here, and the checksum
// is computed by libdeflate, several times faster than ISA-L's own.
struct ZlibChannel {
    std::unique_ptr<inflate_state> state;
    std::vector<uint8_t> block;
    TStream* stream = nullptr;
    uint8_t header[6] = {};  // method and flags, then a preset dictionary's id
    int32_t headerGot = 0;
    bool headerDone = false;
    uint8_t trailer[4] = {};
    int32_t trailerGot = 0;
    uint32_t adler = 1;  // of the bytes inflated so far
};

void BeginInflate(TStream& stream, ZlibChannel& channel);
void EndInflate(ZlibChannel& channel);
// Inflates the channel's pending input into its output room. Returns the
// zlib result the engine's answer stands for: Z_OK, Z_STREAM_END once the
// stream and its checksum are through, Z_NEED_DICT, or Z_DATA_ERROR for a
// damaged stream or a wrong checksum.
int Inflate(ZlibChannel& channel);
// True while the channel holds input not yet inflated, or inflated bytes
// that the engine keeps back until there is output room for them.
bool InflatePending(const ZlibChannel& channel);

// Text of a zlib result code from -6 to 2, such as "data error (-3)".
const std::string& ZlibErrorText(int code);

// One zlib stream of a whole buffer at a level of 0 to 9, made by libdeflate
// in one call: size bytes at bytes, or size 0 if the engine failed.
struct DeflatedBuffer {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
};
DeflatedBuffer DeflateWhole(const uint8_t* input, size_t inputSize, int level);
// The same with libdeflate's own levels, 0 to 12: above 9 slower and smaller.
DeflatedBuffer DeflateWholeStrong(const uint8_t* input, size_t inputSize, int level);

// Whole-buffer (de)compression of one complete zlib stream. output receives
// what was produced, also the part made before a failure. Inflating stops
// with TooLarge once the output would pass maxOutput bytes (a small stream
// can claim gigabytes) or no longer fits in memory.
enum class InflateResult { Done, Failed, TooLarge };
InflateResult InflateBuffer(const uint8_t* input, size_t inputSize, std::vector<uint8_t>& output,
                            size_t maxOutput = SIZE_MAX);
bool DeflateBuffer(const uint8_t* input, size_t inputSize, int level, std::vector<uint8_t>& output);

}  // namespace draxl
