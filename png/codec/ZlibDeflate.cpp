// The deflate half of the zlib layer: whole-buffer compression of the image
// data (libdeflate, several times faster than zlib at the same size) and of
// compressed text (zlib).
#include <libdeflate.h>

#include <algorithm>
#include <climits>

#include "platform/Exception.h"
#include "png/codec/Zlib.h"

namespace draxl {

namespace {

// The image setting is a plain byte; levels above zlib's 9 mean "strongest"
// rather than a failed save.
int StandardDeflateLevel(int level)
{
    return std::clamp(level, 0, 9);
}

struct FreeCompressor {
    void operator()(libdeflate_compressor* compressor) const
    {
        libdeflate_free_compressor(compressor);
    }
};

}  // namespace

// The output is allocated at the engine's bound but not cleared: only the
// pages the stream fills are ever touched.
DeflatedBuffer DeflateWhole(const uint8_t* input, size_t inputSize, int level)
{
    return DeflateWholeStrong(input, inputSize, StandardDeflateLevel(level));
}

DeflatedBuffer DeflateWholeStrong(const uint8_t* input, size_t inputSize, int level)
{
    const std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor(
        libdeflate_alloc_compressor(std::clamp(level, 0, 12)));
    if (!compressor) throw EOutOfMemory();  // the level is always valid
    const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), inputSize);
    DeflatedBuffer output;
    output.bytes = NewBuffer(bound);
    output.size =
        libdeflate_zlib_compress(compressor.get(), input, inputSize, output.bytes.get(), bound);
    return output;
}

namespace {

int InitDeflate(z_stream& state, int level)
{
    state = z_stream{};
    return deflateInit_(&state, StandardDeflateLevel(level), "1.2.5",
                        static_cast<int>(sizeof(z_stream)));
}

// Ends a whole-buffer deflate job on every exit, exceptions included.
struct DeflateJob {
    z_stream state{};
    ~DeflateJob() { deflateEnd(&state); }  // harmless on a job that never began
};

}  // namespace

// The output grows by zlib's bound for the input, so a single pass normally
// produces the whole stream.
bool DeflateBuffer(const uint8_t* input, size_t inputSize, int level, std::vector<uint8_t>& output)
{
    output.clear();
    DeflateJob job;
    z_stream& state = job.state;
    if (InitDeflate(state, level) != Z_OK) return false;
    state.next_in = const_cast<Bytef*>(input);
    size_t inputLeft = inputSize;
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        if (state.avail_in == 0) {
            state.avail_in = static_cast<uInt>(std::min<size_t>(inputLeft, UINT_MAX));
            inputLeft -= state.avail_in;
        }
        if (output.size() == state.total_out) {
            const size_t grown =
                output.size() + std::max<size_t>(deflateBound(&state, inputSize), 256);
            RaisingOutOfMemory(grown, [&] { output.resize(grown); });
        }
        const size_t produced = state.total_out;
        state.next_out = output.data() + produced;
        state.avail_out = static_cast<uInt>(std::min<size_t>(output.size() - produced, UINT_MAX));
        result = deflate(&state, inputLeft == 0 ? Z_FINISH : Z_NO_FLUSH);
        if (result < 0) break;
    }
    output.resize(state.total_out);
    return result == Z_STREAM_END;
}

}  // namespace draxl
