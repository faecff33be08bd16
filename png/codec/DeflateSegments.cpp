#include "png/codec/DeflateSegments.h"

#include <libdeflate.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <memory>

#include "platform/Exception.h"
#include "png/codec/ZopfliDeflate.h"

namespace draxl {

namespace {

// Pieces of at least this many bytes, and at most kMostPieces of them: each
// join costs the history a piece starts without (bench/NOTES.md), and more
// pieces than cores only even out the cores' shares. A power of two of them
// shares out evenly on the usual cores.
constexpr size_t kPieceBytes = size_t{384} << 10;
constexpr size_t kMostPieces = 8;

constexpr size_t kWindowBytes = 32768;
// Room for inflating a piece in turns while looking for its blocks.
constexpr size_t kScratchBytes = size_t{1} << 18;
// What ending a piece without a final block may add.
constexpr size_t kEndingBytes = 5;
// The empty stored block after the three zero header bits: LEN 0 and its
// complement.
constexpr uint8_t kEmptyStoredLengths[4] = {0x00, 0x00, 0xFF, 0xFF};

struct FreeCompressor {
    void operator()(libdeflate_compressor* compressor) const
    {
        libdeflate_free_compressor(compressor);
    }
};

// Ends a raw zlib job on every exit.
struct RawInflate {
    z_stream state{};
    bool begun = false;
    ~RawInflate()
    {
        if (begun) inflateEnd(&state);
    }
};
struct RawDeflate {
    z_stream state{};
    bool begun = false;
    ~RawDeflate()
    {
        if (begun) deflateEnd(&state);
    }
};

// The bit positions where the final block of a raw deflate stream begins
// and ends, found by walking it block by block with zlib.
struct FinalBlock {
    size_t startBit = 0;
    size_t endBit = 0;
};

FinalBlock FindFinalBlock(const DeflatedBuffer& stream)
{
    RawInflate job;
    if (inflateInit2(&job.state, -15) != Z_OK) throw EOutOfMemory();
    job.begun = true;
    const auto scratch = NewBuffer(kScratchBytes);
    z_stream& state = job.state;
    state.next_in = stream.bytes.get();
    state.avail_in = uInt(stream.size);
    FinalBlock block;
    for (;;) {
        state.next_out = scratch.get();
        state.avail_out = uInt(kScratchBytes);
        const int result = inflate(&state, Z_BLOCK);
        // Our own engine's output: only memory can fail.
        const bool stuck = result == Z_BUF_ERROR && state.avail_in == 0;
        if ((result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) || stuck)
            throw EOutOfMemory();
        const bool boundary = (state.data_type & 128) != 0;
        // The low six bits count the bits taken in but not used.
        const size_t at =
            size_t(state.next_in - stream.bytes.get()) * 8 - size_t(state.data_type & 63);
        if (boundary && (state.data_type & 64) != 0) {
            block.endBit = at;
            return block;
        }
        if (boundary) block.startBit = at;
        if (result == Z_STREAM_END) throw EOutOfMemory();  // ended without a boundary report
    }
}

DeflatedBuffer NewPiece(size_t room)
{
    DeflatedBuffer piece;
    piece.bytes = NewBuffer(room);
    return piece;
}

// Turns the final block of a libdeflate piece into an ordinary one and ends
// the piece with an empty stored block, which pads to a byte. The piece has
// room for kEndingBytes more.
void EndWithoutFinal(DeflatedBuffer& piece)
{
    const FinalBlock block = FindFinalBlock(piece);
    uint8_t* bytes = piece.bytes.get();
    bytes[block.startBit / 8] &= uint8_t(~(1u << (block.startBit % 8)));
    // The stored block's header, three zero bits, then zeros up to a byte.
    const size_t lengthsAt = (block.endBit + 3 + 7) / 8;
    if (block.endBit % 8 != 0) bytes[block.endBit / 8] &= uint8_t((1u << (block.endBit % 8)) - 1);
    std::fill(bytes + (block.endBit + 7) / 8, bytes + lengthsAt, uint8_t{0});
    std::memcpy(bytes + lengthsAt, kEmptyStoredLengths, sizeof kEmptyStoredLengths);
    piece.size = lengthsAt + sizeof kEmptyStoredLengths;
}

DeflatedBuffer LibdeflatePiece(const uint8_t* input, size_t size, size_t begin, size_t end,
                               int level)
{
    const std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor(
        libdeflate_alloc_compressor(std::clamp(level, 0, 12)));
    if (!compressor) throw EOutOfMemory();
    const size_t bound = libdeflate_deflate_compress_bound(compressor.get(), end - begin);
    DeflatedBuffer piece = NewPiece(bound + kEndingBytes);
    piece.size = libdeflate_deflate_compress(compressor.get(), input + begin, end - begin,
                                             piece.bytes.get(), bound);
    if (piece.size == 0) throw EOutOfMemory();
    if (end != size) EndWithoutFinal(piece);
    return piece;
}

// A sync flush ends the piece with the same empty stored block.
DeflatedBuffer ZlibPiece(const uint8_t* input, size_t size, size_t begin, size_t end, int level,
                         int strategy)
{
    RawDeflate job;
    z_stream& state = job.state;
    if (deflateInit2(&state, std::clamp(level, 1, 9), Z_DEFLATED, -15, 9, strategy) != Z_OK)
        throw EOutOfMemory();
    job.begun = true;
    const size_t history = std::min(begin, kWindowBytes);
    if (history > 0 && deflateSetDictionary(&state, input + begin - history, uInt(history)) != Z_OK)
        throw EOutOfMemory();
    // The bound leaves room for a sync flush's empty stored block too.
    const size_t room = deflateBound(&state, uLong(end - begin)) + kEndingBytes + 6;
    DeflatedBuffer piece = NewPiece(room);
    state.next_in = const_cast<Bytef*>(input + begin);
    state.avail_in = uInt(end - begin);
    state.next_out = piece.bytes.get();
    state.avail_out = uInt(room);
    const int flush = end == size ? Z_FINISH : Z_SYNC_FLUSH;
    const int result = deflate(&state, flush);
    if (result != (flush == Z_FINISH ? Z_STREAM_END : Z_OK) || state.avail_in != 0 ||
        (flush == Z_SYNC_FLUSH && state.avail_out == 0))
        throw EOutOfMemory();
    piece.size = state.total_out;
    return piece;
}

// The header libdeflate writes for the level, so that a single piece gives
// the same bytes as libdeflate's own zlib stream.
void ZlibHeader(int level, uint8_t* out)
{
    const int compressionLevel = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    const unsigned header = (0x78u << 8) | unsigned(compressionLevel << 6);
    out[0] = uint8_t(header >> 8);
    out[1] = uint8_t((header | (31 - header % 31)) & 0xFF);
}

}  // namespace

std::vector<size_t> PieceStarts(size_t size)
{
    const size_t count = std::bit_floor(std::clamp<size_t>(size / kPieceBytes, 1, kMostPieces));
    std::vector<size_t> starts(count);
    for (size_t i = 0; i < count; ++i) starts[i] = size / count * i;
    return starts;
}

DeflatedBuffer DeflatePiece(const uint8_t* input, size_t size, size_t begin, size_t end,
                            const DeflateSettings& settings)
{
    if (end - begin > UINT_MAX) throw EOutOfMemory();  // pieces never come this large
    switch (settings.engine) {
        case DeflateEngine::ZlibFiltered:
            return ZlibPiece(input, size, begin, end, settings.level, Z_FILTERED);
        case DeflateEngine::Zlib:
            return ZlibPiece(input, size, begin, end, settings.level, Z_DEFAULT_STRATEGY);
        case DeflateEngine::Zopfli:
            return ZopfliPiece(input, begin, end, end == size, settings.level);
        case DeflateEngine::Libdeflate:
            break;
    }
    return LibdeflatePiece(input, size, begin, end, settings.level);
}

uint32_t StreamChecksum(const uint8_t* input, size_t size)
{
    return libdeflate_adler32(1, input, size);
}

DeflatedBuffer JoinPieces(const std::vector<DeflatedBuffer>& pieces, uint32_t checksum,
                          const DeflateSettings& settings)
{
    size_t total = 6;
    for (const DeflatedBuffer& piece : pieces) total += piece.size;
    DeflatedBuffer stream;
    stream.bytes = NewBuffer(total);
    uint8_t* out = stream.bytes.get();
    ZlibHeader(settings.engine == DeflateEngine::Libdeflate ? settings.level : 9, out);
    out += 2;
    for (const DeflatedBuffer& piece : pieces) {
        std::memcpy(out, piece.bytes.get(), piece.size);
        out += piece.size;
    }
    for (int shift = 24; shift >= 0; shift -= 8) *out++ = uint8_t(checksum >> shift);
    stream.size = total;
    return stream;
}

}  // namespace draxl
