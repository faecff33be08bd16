#include <algorithm>
#include <climits>

#include "platform/Exception.h"
#include "png/Errors.h"
#include "png/codec/Zlib.h"

namespace draxl {

namespace {

// zlib refuses levels above 9; the image setting is a plain byte, so larger
// values mean "strongest" rather than a failed save.
int UsableLevel(int level)
{
    return std::clamp(level, 0, 9);
}

int InitDeflate(z_stream& state, int level)
{
    state = z_stream{};
    return deflateInit_(&state, UsableLevel(level), "1.2.5", static_cast<int>(sizeof(z_stream)));
}

}  // namespace

void BeginDeflate(TStream& stream, int level, size_t blockSize, ZlibChannel& channel)
{
    RaisingOutOfMemory([&] { channel.block.assign(blockSize, 0); });
    channel.stream = &stream;
    const int result = InitDeflate(channel.state, level);
    if (result != Z_OK) {
        channel.block = {};
        if (result == Z_MEM_ERROR) throw EOutOfMemory();
        throw EPNGZLIBError(MessageText(PngMessage::ZlibError) + ZlibErrorText(result));
    }
    channel.state.next_out = channel.block.data();
    channel.state.avail_out = static_cast<uInt>(blockSize);
}

void EndDeflate(ZlibChannel& channel)
{
    deflateEnd(&channel.state);  // harmless on a channel that never began
    channel.state = z_stream{};
    channel.block = {};
}

namespace {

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
            RaisingOutOfMemory([&] { output.resize(grown); });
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
