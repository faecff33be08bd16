/*
 * Packs an image's scanlines, taken from its planes or from a reduced format, into one contiguous
 * buffer with a record per scanline, then filters chosen scanlines with one fixed filter type or a
 * per-scanline pick among all five. Picks are scored by a signed byte sum, a byte-histogram
 * entropy, distinct or entropy-weighted byte pairs, or the size of a fast deflate after the output
 * so far. SampleLines and SplitLines choose which scanlines to filter. RankedSample stores the
 * filtered sample for each fixed type, and RankAdaptive reuses those buffers, so RankFixed must
 * run for all five types first.
 */
#include "png/codec/OptimizedWriteFilters.h"

#include <libdeflate.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "platform/Exception.h"
#include "png/ChunkIHDR.h"
#include "png/PngObject.h"
#include "png/codec/FormatReduction.h"
#include "png/codec/PlaneScanlines.h"
#include "png/codec/ScanlineFilter.h"
#include "png/codec/Zlib.h"

namespace draxl {

namespace {

// Requires the first kFixedStrategies entries to be fixed strategies whose type equals their
// index, so that kStrategies[filterType] and fixed_[filterType] agree.
static_assert([] {
    for (int32_t i = 0; i < kFixedStrategies; ++i)
        if (kStrategies[i].choice != Choice::Fixed || kStrategies[i].fixedType != i) return false;
    return true;
}());

// Ranking compresses bands of this many scanlines.
constexpr int32_t kBandLines = 16;
// Brute judges a scanline by a fast deflate of it after this much of what
// precedes it: enough for the matches a row above offers, little enough to
// cost five small compressions a scanline.
constexpr size_t kBruteContextBytes = size_t{8} << 10;
constexpr int kBruteLevel = 1;

// Receives the packed scanlines of an image.
class RawCollector {
public:
    explicit RawCollector(RawImage& raw) : raw_(raw) {}

    // Called at the start of each pass; the next packed row is then marked first, so filtering
    // uses zeros above it, and the longest row length is kept for sizing buffers.
    void StartPass(int32_t lineBytes)
    {
        lineBytes_ = lineBytes;
        first_ = true;
        raw_.longestLine = std::max(raw_.longestLine, lineBytes);
    }
    // The caller packs lineBytes_ bytes here, then calls RowPacked, which records offset, length
    // and first flag and moves past them.
    uint8_t* RawRow() { return raw_.bytes.get() + at_; }
    void RowPacked()
    {
        raw_.lines.push_back({at_, lineBytes_, first_});
        at_ += size_t(lineBytes_);
        first_ = false;
    }

private:
    RawImage& raw_;
    size_t at_ = 0;
    int32_t lineBytes_ = 0;
    bool first_ = true;
};

// Each byte is read as signed, so 0xFF adds 1 and 0x80 adds 128; lower wins.
double MinSumScore(const uint8_t* row, int32_t count)
{
    uint64_t sum = 0;
    for (int32_t i = 0; i < count; ++i) sum += uint64_t(std::abs(int{int8_t(row[i])}));
    return double(sum);
}

// Minus the sum of n log n over a histogram: the fewer and the more frequent
// the distinct values, the lower.
double NLogN(uint32_t n)
{
    return double(n) * std::log2(double(n));
}

// n log n for the counts of most scanlines, computed once.
constexpr uint32_t kNLogNTable = 1u << 16;
// Counts below 65536 come from a table built once on first use; entry 0 stays 0, and larger counts
// are computed directly.
double TableNLogN(uint32_t n)
{
    static const std::vector<double> table = [] {
        std::vector<double> values(kNLogNTable);
        for (uint32_t k = 1; k < kNLogNTable; ++k) values[k] = NLogN(k);
        return values;
    }();
    return n < kNLogNTable ? table[n] : NLogN(n);
}

// Counts of 1 add nothing and are skipped. Eight equal bytes score -8*3 = -24 and eight distinct
// bytes score 0; lower wins.
double EntropyScore(const uint8_t* row, int32_t count)
{
    // Four histograms, so that runs of one byte value do not wait on the
    // same counter.
    std::array<std::array<uint32_t, 256>, 4> part{};
    int32_t i = 0;
    for (; i + 4 <= count; i += 4)
        for (int k = 0; k < 4; ++k) ++part[k][row[i + k]];
    for (; i < count; ++i) ++part[0][row[i]];
    double score = 0;
    for (int b = 0; b < 256; ++b) {
        const uint32_t n = part[0][b] + part[1][b] + part[2][b] + part[3][b];
        if (n > 1) score -= TableNLogN(n);
    }
    return score;
}

size_t CompressedSize(const uint8_t* filtered, size_t size, int level)
{
    const DeflatedBuffer stream = DeflateWholeStrong(filtered, size, level);
    if (stream.size == 0) throw EOutOfMemory();  // the engine fails only for want of room
    return stream.size;
}

// The packed scanlines of a header's planes or of a reduced image.
template <class Scanlines>
RawImage PackScanlines(Scanlines&& scanlines, const TChunkIHDR& header, uint8_t colorType,
                       uint8_t bitDepth, int32_t pixelBytes, bool interlaced)
{
    RawImage raw;
    // The step is at least 1, so the left neighbour is never the byte itself.
    raw.step = std::max(pixelBytes, 1);
    const auto lineBytes = [colorType, bitDepth](int32_t width) {
        return RawRowBytes(width, colorType, bitDepth);
    };
    const int64_t filtered = FilteredDataBytes(header.Width, header.Height, interlaced, lineBytes);
    const int32_t count = ScanlineCount(header.Width, header.Height, interlaced);
    // The raw buffer holds the filtered size minus one filter-type byte per scanline.
    raw.bytes = NewBuffer(size_t(filtered - count));
    raw.lines.reserve(size_t(count));
    RawCollector collector(raw);
    scanlines.Pack(interlaced, collector);
    return raw;
}

}  // namespace

RawImage PackImage(const TPNGObject& owner, const TChunkIHDR& header, bool interlaced,
                   ReducedImage* reduced)
{
    // Without a reduction the header's own format and pixel size are packed; otherwise the reduced
    // image's target format is.
    if (reduced == nullptr)
        return PackScanlines(PlaneScanlines(owner, header), header, header.ColorType,
                             header.BitDepth, owner.RowSizes().PixelBytes, interlaced);
    const TargetFormat& format = reduced->Format();
    return PackScanlines(*reduced, header, format.colorType, format.bitDepth, reduced->PixelBytes(),
                         interlaced);
}

size_t FilteredBytes(const RawImage& raw, const LineSelection& selection)
{
    size_t total = 0;
    // Each scanline adds one byte for its filter type.
    for (int32_t index : selection) total += size_t(raw.lines[index].lineBytes) + 1;
    return total;
}

LineSelection AllLines(const RawImage& raw)
{
    LineSelection all(raw.lines.size());
    std::iota(all.begin(), all.end(), 0);
    return all;
}

// Enough to rank the strategies, as a scanline filters the same whichever
// others are chosen.
LineSelection SampleLines(const RawImage& raw, size_t limit)
{
    const LineSelection all = AllLines(raw);
    const size_t total = FilteredBytes(raw, all);
    if (total <= limit) return all;
    const size_t stride = (total + limit - 1) / limit;
    LineSelection sample;
    for (int32_t index : all)
        if (size_t(index / kBandLines) % stride == 0) sample.push_back(index);
    return sample;
}

std::vector<LineSelection> SplitLines(const RawImage& raw, int32_t count)
{
    const size_t total = FilteredBytes(raw, AllLines(raw));
    std::vector<LineSelection> runs(size_t(std::max(count, 1)));
    size_t done = 0;
    for (int32_t index = 0; index < int32_t(raw.lines.size()); ++index) {
        // A line goes to the run matching where it starts in the filtered bytes: with total 100
        // and two runs, a line starting at 60 lands in run 1. A count below 1 yields one run, and
        // a zero total cannot divide by zero.
        runs[std::min(done * runs.size() / std::max<size_t>(total, 1), runs.size() - 1)].push_back(
            index);
        done += size_t(raw.lines[index].lineBytes) + 1;
    }
    return runs;
}

// Sized for the brute context, a filter-type byte and the longest scanline.
FilterChooser::FilterChooser(int32_t longestLine)
    : bruteInput_(kBruteContextBytes + size_t(longestLine) + 1)
{
}

FilterChooser::~FilterChooser()
{
    if (compressor_ != nullptr) libdeflate_free_compressor(compressor_);
}

// Only a strictly lower score replaces the best, so ties keep the lowest type and Fixed, scoring
// all zero, returns 0. The bytes before the scanline are used only by Brute.
int FilterChooser::Choose(Choice choice, const std::array<const uint8_t*, 5>& candidates,
                          int32_t lineBytes, const uint8_t* before, size_t beforeBytes)
{
    const auto score = [&](int t) -> double {
        switch (choice) {
            case Choice::MinSum:
                return MinSumScore(candidates[t], lineBytes);
            case Choice::Entropy:
                return EntropyScore(candidates[t], lineBytes);
            case Choice::Bigrams:
            case Choice::BigramEntropy:
                return BigramScore(candidates[t], lineBytes, choice == Choice::BigramEntropy);
            case Choice::Brute:
                return double(BruteScore(candidates[t], lineBytes, t, before, beforeBytes));
            case Choice::Fixed:
                break;
        }
        return 0;
    };
    int best = 0;
    double bestScore = score(0);
    for (int t = 1; t < 5; ++t) {
        const double value = score(t);
        if (value >= bestScore) continue;
        best = t;
        bestScore = value;
    }
    return best;
}

double FilterChooser::BigramScore(const uint8_t* row, int32_t count, bool entropy)
{
    // Plain mode counts distinct adjacent pairs in a bitset cleared each call. Entropy mode keeps
    // 65536 counters allocated once and zeroes only the pairs touched, so a call costs its length.
    // Bytes 1,2,1,2 give 2 distinct pairs, or -(2*1) = -2 in entropy mode.
    if (entropy && pairCounts_.empty()) pairCounts_.assign(size_t{1} << 16, 0);
    if (!entropy) seenPairs_.assign((size_t{1} << 16) / 64, 0);
    double score = 0;
    pairsTouched_.clear();
    for (int32_t i = 1; i < count; ++i) {
        const uint16_t pair = uint16_t(row[i - 1] << 8 | row[i]);
        if (entropy) {
            if (pairCounts_[pair]++ == 0) pairsTouched_.push_back(pair);
            continue;
        }
        uint64_t& word = seenPairs_[pair / 64];
        const uint64_t bit = uint64_t{1} << (pair % 64);
        if ((word & bit) == 0) score += 1;
        word |= bit;
    }
    if (!entropy) return score;
    for (const uint16_t pair : pairsTouched_) {
        score -= TableNLogN(pairCounts_[pair]);
        pairCounts_[pair] = 0;
    }
    return score;
}

size_t FilterChooser::BruteScore(const uint8_t* row, int32_t count, int type, const uint8_t* before,
                                 size_t beforeBytes)
{
    // The compressor is created on first use and reused until destruction.
    if (compressor_ == nullptr) {
        compressor_ = libdeflate_alloc_compressor(kBruteLevel);
        if (compressor_ == nullptr) throw EOutOfMemory();
    }
    // The input is the last bytes of preceding output, up to the context size, then the type byte
    // and the row, as they would sit in the stream; the context is the same for all five
    // candidates, so their sizes differ by the row.
    const size_t context = std::min(beforeBytes, kBruteContextBytes);
    uint8_t* input = bruteInput_.data();
    std::memcpy(input, before + beforeBytes - context, context);
    input[context] = uint8_t(type);
    std::memcpy(input + context + 1, row, size_t(count));
    const size_t inputBytes = context + 1 + size_t(count);
    const size_t bound = libdeflate_deflate_compress_bound(compressor_, inputBytes);
    if (bruteOutput_.size() < bound) bruteOutput_.resize(bound);
    const size_t size =
        libdeflate_deflate_compress(compressor_, input, inputBytes, bruteOutput_.data(), bound);
    if (size == 0) throw EOutOfMemory();  // the bound always has room
    return size;
}

// zeros_ stands in as the row above the first row of a pass; candidates_ holds five slots of the
// longest row length.
ImageFilter::ImageFilter(const RawImage& raw)
    : raw_(raw),
      zeros_(size_t(raw.longestLine)),
      candidates_(5 * size_t(raw.longestLine)),
      chooser_(raw.longestLine)
{
}

// out needs FilteredBytes(selection) bytes. The row above is taken from the packed image, not the
// selection, so a sampled line filters exactly as in the full image. Brute sees only output
// written in this call.
void ImageFilter::Run(const Strategy& strategy, const LineSelection& selection, uint8_t* out)
{
    const uint8_t* const start = out;
    for (int32_t index : selection) {
        const RawImage::Line& line = raw_.lines[index];
        const uint8_t* row = raw_.bytes.get() + line.offset;
        const uint8_t* up = line.first ? zeros_.data() : row - line.lineBytes;
        if (strategy.choice == Choice::Fixed) {
            FilterScanline(strategy.fixedType, row, up, line.lineBytes, raw_.step, out + 1);
            out[0] = uint8_t(strategy.fixedType);
        } else {
            std::array<const uint8_t*, 5> candidates;
            for (int t = 0; t < 5; ++t) {
                FilterScanline(t, row, up, line.lineBytes, raw_.step, Candidate(t));
                candidates[t] = Candidate(t);
            }
            const int best = chooser_.Choose(strategy.choice, candidates, line.lineBytes, start,
                                             size_t(out - start));
            out[0] = uint8_t(best);
            std::memcpy(out + 1, Candidate(best), size_t(line.lineBytes));
        }
        out += line.lineBytes + 1;
    }
}

uint8_t* ImageFilter::Candidate(int filterType)
{
    // Slot t starts at t times the longest row length.
    return candidates_.data() + size_t(filterType) * size_t(raw_.longestLine);
}

RankedSample::RankedSample(const RawImage& raw, const LineSelection& sample, int rankLevel)
    : raw_(raw), sample_(sample), size_(FilteredBytes(raw, sample)), rankLevel_(rankLevel)
{
}

size_t RankedSample::RankFixed(int filterType)
{
    // The filtered sample stays in fixed_ so RankAdaptive can reuse it.
    auto& filtered = fixed_[filterType];
    filtered = NewBuffer(size_);
    ImageFilter(raw_).Run(kStrategies[filterType], sample_, filtered.get());
    return CompressedSize(filtered.get(), size_, rankLevel_);
}

size_t RankedSample::RankAdaptive(Choice choice)
{
    const auto picked = NewBuffer(size_);
    FilterChooser chooser(raw_.longestLine);
    size_t at = 0;
    for (int32_t index : sample_) {
        const int32_t lineBytes = raw_.lines[index].lineBytes;
        std::array<const uint8_t*, 5> candidates;
        // Candidates skip each stored line's type byte; the copy below takes the type byte with
        // the line, so the picked buffer matches what Run would write.
        for (int t = 0; t < 5; ++t) candidates[t] = fixed_[t].get() + at + 1;
        const int best = chooser.Choose(choice, candidates, lineBytes, picked.get(), at);
        std::memcpy(picked.get() + at, fixed_[best].get() + at, size_t(lineBytes) + 1);
        at += size_t(lineBytes) + 1;
    }
    return CompressedSize(picked.get(), size_, rankLevel_);
}

}  // namespace draxl
