// The inflate half of the zlib layer: the streaming channel that the image
// data reader pulls from (ISA-L, several times faster than zlib on image
// data), and whole-buffer inflation for compressed text (zlib).

#include "png/codec/Zlib.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>

namespace draxl {

namespace {

constexpr size_t kInflateBlockBytes = 65535;

// Ends an inflate state on every way out of the function that began it.
class InflateGuard {
public:
    explicit InflateGuard(z_stream& state) : state_(state) {}
    ~InflateGuard() { inflateEnd(&state_); }
    InflateGuard(const InflateGuard&) = delete;
    InflateGuard& operator=(const InflateGuard&) = delete;

private:
    z_stream& state_;
};

}  // namespace

void BeginInflate(TStream& stream, ZlibChannel& channel)
{
    channel.state.reset(new inflate_state);  // initialised by the engine, not cleared
    isal_inflate_init(channel.state.get());
    channel.state->crc_flag = ISAL_ZLIB;
    channel.block.assign(kInflateBlockBytes, 0);
    channel.stream = &stream;
    channel.headerSeen = false;
}

void EndInflate(ZlibChannel& channel)
{
    channel.state.reset();
    channel.block.clear();
    channel.block.shrink_to_fit();
}

int Inflate(ZlibChannel& channel)
{
    inflate_state& state = *channel.state;
    // The zlib format allows windows up to 32 KiB (CINFO 7); the engine
    // would take larger claims that zlib refuses.
    if (!channel.headerSeen && state.avail_in > 0) {
        if ((state.next_in[0] >> 4) > 7) return Z_DATA_ERROR;
        channel.headerSeen = true;
    }
    const int result = isal_inflate(&state);
    if (result == ISAL_NEED_DICT) return Z_NEED_DICT;
    if (result < 0) return Z_DATA_ERROR;
    return state.block_state == ISAL_BLOCK_FINISH ? Z_STREAM_END : Z_OK;
}

bool InflatePending(const ZlibChannel& channel)
{
    const inflate_state& state = *channel.state;
    return state.avail_in > 0 || state.tmp_out_processed < state.tmp_out_valid;
}

const std::string& ZlibErrorText(int code)
{
    static const std::array<std::string, 9> texts = {
        "incompatible version (-6)",
        "buffer error (-5)",
        "insufficient memory (-4)",
        "data error (-3)",
        "stream error (-2)",
        "file error (-1)",
        "(0)",
        "stream end (1)",
        "need dictionary (2)",
    };
    static const std::string unknown = "unknown result";
    if (code < -6 || code > 2) return unknown;
    return texts[static_cast<size_t>(code + 6)];
}

InflateResult InflateBuffer(const uint8_t* input, size_t inputSize, std::vector<uint8_t>& output,
                            size_t maxOutput)
{
    output.clear();
    z_stream state{};
    if (inflateInit(&state) != Z_OK) return InflateResult::Failed;
    InflateGuard guard(state);
    state.next_in = const_cast<Bytef*>(input);
    state.avail_in = static_cast<uInt>(std::min<size_t>(inputSize, UINT32_MAX));

    std::array<uint8_t, 16384> piece;
    try {
        for (;;) {
            state.next_out = piece.data();
            state.avail_out = piece.size();
            const int result = inflate(&state, Z_NO_FLUSH);
            // A preset dictionary is never available, so it ends like an error.
            if (result < 0 || result == Z_NEED_DICT) return InflateResult::Failed;
            const auto produced = static_cast<size_t>(state.next_out - piece.data());
            if (produced > maxOutput - output.size()) return InflateResult::TooLarge;
            output.insert(output.end(), piece.data(), state.next_out);
            if (result == Z_STREAM_END) return InflateResult::Done;
        }
    } catch (const std::bad_alloc&) {
        return InflateResult::TooLarge;  // output holds what fitted
    }
}

}  // namespace draxl
