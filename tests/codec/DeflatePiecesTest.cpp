// A zlib stream made of pieces compressed one by one: zlib itself inflates
// the joined pieces to the input, wherever the cuts fall, whatever blocks
// (stored, fixed, dynamic) each piece ends with.
#include <gtest/gtest.h>
#include <zlib.h>

#include <bit>
#include <string>

#include "png/codec/DeflateSegments.h"

namespace draxl::test {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Noise(size_t size)
{
    Bytes bytes(size);
    uint32_t seed = 1;
    for (uint8_t& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = uint8_t(seed >> 24);
    }
    return bytes;
}

// Runs and repeats with a little noise: dynamic blocks of varied lengths.
Bytes Shaded(size_t size)
{
    Bytes bytes = Noise(size);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] > 24) bytes[i] = uint8_t(i / 97 % 7);
    return bytes;
}

Bytes Join(const Bytes& input, const std::vector<size_t>& starts, const DeflateSettings& settings)
{
    std::vector<DeflatedBuffer> pieces;
    for (size_t i = 0; i < starts.size(); ++i) {
        const size_t end = i + 1 < starts.size() ? starts[i + 1] : input.size();
        pieces.push_back(DeflatePiece(input.data(), input.size(), starts[i], end, settings));
    }
    const DeflatedBuffer stream =
        JoinPieces(pieces, StreamChecksum(input.data(), input.size()), settings);
    return Bytes(stream.bytes.get(), stream.bytes.get() + stream.size);
}

Bytes ZlibInflate(const Bytes& stream, size_t expected)
{
    Bytes out(expected + 1);
    uLongf size = uLongf(out.size());
    if (uncompress(out.data(), &size, stream.data(), uLong(stream.size())) != Z_OK) return {};
    out.resize(size);
    return out;
}

TEST(DeflatePiecesTest, JoinedPiecesInflateToTheInput)
{
    const struct {
        const char* name;
        Bytes input;
    } inputs[] = {
        {"noise", Noise(150000)},  // stored blocks
        {"shaded", Shaded(150000)},
        {"zeros", Bytes(150000, 0)},  // one short fixed block per piece
    };
    const DeflateSettings engines[] = {
        {DeflateEngine::Libdeflate, 1},  {DeflateEngine::Libdeflate, 9},
        {DeflateEngine::Libdeflate, 10}, {DeflateEngine::ZlibFiltered, 5},
        {DeflateEngine::Zlib, 9},        {DeflateEngine::Zopfli, 1},
    };
    // Cuts at odd places and pieces of a few bytes, so that the final blocks
    // end at every bit of a byte.
    const std::vector<std::vector<size_t>> cuts = {
        {0},
        {0, 1},
        {0, 7, 8, 9, 1001, 65537, 149999},
        {0, 3, 40000, 40013, 90001, 120003, 120004, 140000},
    };
    for (const auto& [name, input] : inputs) {
        for (const DeflateSettings& settings : engines) {
            for (const std::vector<size_t>& starts : cuts) {
                SCOPED_TRACE(std::string(name) + " engine " + std::to_string(int(settings.engine)) +
                             " level " + std::to_string(settings.level) + ", " +
                             std::to_string(starts.size()) + " pieces");
                EXPECT_EQ(ZlibInflate(Join(input, starts, settings), input.size()), input);
            }
        }
    }
}

TEST(DeflatePiecesTest, OnePieceIsLibdeflatesOwnStream)
{
    const Bytes input = Shaded(50000);
    const DeflatedBuffer whole = DeflateWholeStrong(input.data(), input.size(), 10);
    EXPECT_EQ(Join(input, {0}, {DeflateEngine::Libdeflate, 10}),
              Bytes(whole.bytes.get(), whole.bytes.get() + whole.size));
}

TEST(DeflatePiecesTest, PiecesAreLargeFewAndFixedByTheSize)
{
    constexpr size_t kMiB = size_t{1} << 20;
    for (size_t size :
         {size_t{0}, size_t{1}, kMiB - 1, kMiB, 3 * kMiB, 21 * kMiB, size_t{3} << 30}) {
        SCOPED_TRACE(size);
        const std::vector<size_t> starts = PieceStarts(size);
        ASSERT_FALSE(starts.empty());
        EXPECT_EQ(starts[0], 0u);
        EXPECT_LE(starts.size(), 8u);
        EXPECT_TRUE(std::has_single_bit(starts.size()));  // shared out evenly on 2 or 4 cores
        for (size_t i = 1; i < starts.size(); ++i) EXPECT_GE(starts[i] - starts[i - 1], kMiB / 4);
        EXPECT_LE(size - starts.back(), size / starts.size() + starts.size());
    }
    EXPECT_EQ(PieceStarts(kMiB).size(), 2u);
    EXPECT_EQ(PieceStarts(21 * kMiB).size(), 8u);
}

}  // namespace
}  // namespace draxl::test
