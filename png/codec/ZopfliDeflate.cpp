#include "png/codec/ZopfliDeflate.h"

#include <zopfli/deflate.h>
#include <zopfli/zopfli.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/Exception.h"

namespace draxl {

namespace {

// Zopfli holds a cache and the parse of every byte it is given at once, some
// 50 bytes a byte: given blocks of this size its memory stays near 50 MiB
// whatever the piece, as its own whole-buffer call keeps it.
constexpr size_t kBlockBytes = size_t{1} << 20;

// The empty stored block after the three zero header bits: LEN 0 and its
// complement.
constexpr uint8_t kEmptyStoredLengths[4] = {0x00, 0x00, 0xFF, 0xFF};

// Zopfli grows its output with malloc and realloc.
struct ZopfliOutput {
    unsigned char* bytes = nullptr;
    size_t size = 0;
    unsigned char bitPointer = 0;  // bits used in the last byte, 0 when it is full
    ~ZopfliOutput() { std::free(bytes); }
};

// Three zero bits (not final, stored), padding to a byte, LEN and NLEN.
void AppendEmptyStoredBlock(const ZopfliOutput& output, DeflatedBuffer& piece)
{
    // The three bits fit in the last byte when it has room for them.
    const bool newByte = output.bitPointer == 0 || output.bitPointer > 5;
    size_t at = output.size;
    if (newByte) piece.bytes[at++] = 0;
    std::memcpy(piece.bytes.get() + at, kEmptyStoredLengths, sizeof kEmptyStoredLengths);
    piece.size = at + sizeof kEmptyStoredLengths;
}

}  // namespace

DeflatedBuffer ZopfliPiece(const uint8_t* input, size_t begin, size_t end, bool last,
                           int iterations)
{
    ZopfliOptions options;
    ZopfliInitOptions(&options);
    options.numiterations = std::max(iterations, 1);
    ZopfliOutput output;
    size_t at = begin;
    do {
        const size_t blockEnd = std::min(at + kBlockBytes, end);
        const bool final = last && blockEnd == end;
        ZopfliDeflatePart(&options, 2, final ? 1 : 0, input, at, blockEnd, &output.bitPointer,
                          &output.bytes, &output.size);
        at = blockEnd;
    } while (at < end);
    DeflatedBuffer piece;
    piece.bytes = NewBuffer(output.size + 1 + sizeof kEmptyStoredLengths);
    if (output.size > 0) std::memcpy(piece.bytes.get(), output.bytes, output.size);
    piece.size = output.size;
    if (!last) AppendEmptyStoredBlock(output, piece);
    return piece;
}

int ZopfliIterationsFor(size_t size)
{
    constexpr struct {
        size_t upTo;
        int iterations;
    } kSteps[] = {
        {size_t{64} << 10, 40},
        {size_t{512} << 10, 20},
        {size_t{4} << 20, 10},
        {size_t{16} << 20, 5},
    };
    for (const auto& step : kSteps)
        if (size <= step.upTo) return step.iterations;
    return 3;
}

}  // namespace draxl
