// The inflate half of the zlib layer: the streaming channel that the image
// data reader pulls from (ISA-L, several times faster than zlib on image
// data), and whole-buffer inflation for compressed text (zlib).

#include "png/codec/Zlib.h"

#include <libdeflate.h>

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

// Moves up to count bytes of pending input into to, from got on.
void TakeInput(inflate_state& state, uint8_t* to, int32_t& got, int32_t count)
{
    for (; got < count && state.avail_in > 0; --state.avail_in) to[got++] = *state.next_in++;
}

// The zlib header: method and window, flags with the header check and, when
// the stream wants a preset dictionary, the dictionary's id, which is taken
// before the dictionary is asked for. Z_OK while it is still incomplete.
int ReadHeader(ZlibChannel& channel)
{
    inflate_state& state = *channel.state;
    const uint8_t* header = channel.header;
    TakeInput(state, channel.header, channel.headerGot, 2);
    // The zlib format allows windows up to 32 KiB (CINFO 7); refused as
    // soon as the first byte is in.
    if (channel.headerGot >= 1 && (header[0] >> 4) > 7) return Z_DATA_ERROR;
    if (channel.headerGot < 2) return Z_OK;
    if ((header[0] & 0x0F) != 8 || (header[0] * 256 + header[1]) % 31 != 0) return Z_DATA_ERROR;
    const bool wantsDictionary = (header[1] & 0x20) != 0;
    TakeInput(state, channel.header, channel.headerGot, wantsDictionary ? 6 : 2);
    if (wantsDictionary) return channel.headerGot < 6 ? Z_OK : Z_NEED_DICT;
    channel.headerDone = true;
    return Z_OK;
}

// At the end of the deflate data the engine may hold the first bytes of the
// trailer in its bit buffer, after the bits that complete the last byte.
void TakeBufferedTrailer(ZlibChannel& channel)
{
    const inflate_state& state = *channel.state;
    uint64_t bits = state.read_in >> (state.read_in_length % 8);
    for (int32_t bytes = state.read_in_length / 8; bytes > 0 && channel.trailerGot < 4;
         --bytes, bits >>= 8)
        channel.trailer[channel.trailerGot++] = static_cast<uint8_t>(bits);
}

// Z_OK while the trailer is incomplete, then whether it holds the checksum.
int ReadTrailer(ZlibChannel& channel)
{
    TakeInput(*channel.state, channel.trailer, channel.trailerGot, 4);
    if (channel.trailerGot < 4) return Z_OK;
    const uint32_t stored = uint32_t{channel.trailer[0]} << 24 |
                            uint32_t{channel.trailer[1]} << 16 | uint32_t{channel.trailer[2]} << 8 |
                            channel.trailer[3];
    return stored == channel.adler ? Z_STREAM_END : Z_DATA_ERROR;
}

}  // namespace

void BeginInflate(TStream& stream, ZlibChannel& channel)
{
    channel.state.reset(new inflate_state);  // initialised by the engine, not cleared
    isal_inflate_init(channel.state.get());
    channel.state->crc_flag = ISAL_DEFLATE;
    channel.block.assign(kInflateBlockBytes, 0);
    channel.stream = &stream;
    channel.headerGot = 0;
    channel.headerDone = false;
    channel.trailerGot = 0;
    channel.adler = 1;
}

void EndInflate(ZlibChannel& channel)
{
    channel.state.reset();
    channel.block.clear();
    channel.block.shrink_to_fit();
}

int Inflate(ZlibChannel& channel)
{
    if (!channel.headerDone) {
        const int result = ReadHeader(channel);
        if (result != Z_OK || !channel.headerDone) return result;
    }
    inflate_state& state = *channel.state;
    if (state.block_state != ISAL_BLOCK_FINISH) {
        uint8_t* const start = state.next_out;
        const int result = isal_inflate(&state);
        channel.adler =
            libdeflate_adler32(channel.adler, start, static_cast<size_t>(state.next_out - start));
        if (result < 0) return Z_DATA_ERROR;
        if (state.block_state != ISAL_BLOCK_FINISH) return Z_OK;
        TakeBufferedTrailer(channel);
    }
    return ReadTrailer(channel);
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
