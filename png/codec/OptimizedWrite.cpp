#include "png/codec/OptimizedWrite.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numeric>
#include <optional>
#include <vector>

#include "platform/os/Cores.h"
#include "platform/os/RunPieces.h"
#include "platform/os/Streams.h"
#include "png/ChunkIHDR.h"
#include "png/PngObject.h"
#include "png/chunks/AnimationChunks.h"
#include "png/codec/ChunkIDAT.h"
#include "png/codec/DeflateSegments.h"
#include "png/codec/IdatChunks.h"
#include "png/codec/PlaneScanlines.h"
#include "png/codec/ScanlineFilter.h"
#include "png/codec/Zlib.h"

namespace draxl {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Larger chunks than a plain write: each chunk costs 12 bytes of framing.
constexpr size_t kChunkBytes = size_t{1} << 20;

// Strategies are ranked by a fast compression of a sample of the image, then
// the best is compressed at a strong level: fast and strong levels rank the
// filterings alike, and the strong level costs far more time.
constexpr int kRankLevel = 2;
// Ranking compresses bands of this many scanlines, about this many bytes in
// all.
constexpr int32_t kBandLines = 16;
constexpr size_t kSampleBytes = size_t{4} << 20;

// libdeflate's near-optimal parsing (level 10) pays on photographs. Data
// that compresses very well (flat areas, sprites) gains less and costs more,
// so it keeps a lazy parse at level 8, as small as 9 and faster. 16-bit
// samples lose with every short match: zlib, which can skip those, makes
// them smaller than libdeflate's strongest level. Measured in bench/NOTES.md.
// Below this many filtered bytes more final streams cost little to make, and
// the smallest is kept: the ranking is an estimate, and on small images it
// can choose worse. A plain write's stream (Sub, level 9), so that a small
// image is never larger than a plain write makes it, and zlib's level 9 of
// the best fixed filter, which wins on images of long runs (icons, flat art)
// where the ranking's fast level favours an adaptive choice.
constexpr size_t kSmallImageBytes = size_t{1} << 19;
constexpr int32_t kPlainStrategy = 1;  // "sub"
constexpr DeflateSettings kPlainSettings{DeflateEngine::Libdeflate, 9};
constexpr DeflateSettings kLongSearchSettings{DeflateEngine::Zlib, 9};

DeflateSettings FinalSettings(size_t rankedSize, size_t sampleBytes, uint8_t bitDepth)
{
    if (rankedSize * 10 < sampleBytes) return {DeflateEngine::Libdeflate, 8};
    if (bitDepth == 16) return {DeflateEngine::ZlibFiltered, 5};
    return {DeflateEngine::Libdeflate, 10};
}

// The unfiltered scanlines of an image in file order, pass after pass.
struct RawImage {
    struct Line {
        size_t offset;
        int32_t lineBytes;
        bool first;  // of the image or its pass: filtered against zeros
    };
    std::unique_ptr<uint8_t[]> bytes;  // every byte is packed: no clearing needed
    std::vector<Line> lines;
    int32_t step = 1;
    int32_t longestLine = 0;
};

// Scanlines of a raw image by their index, in order.
using LineSelection = std::vector<int32_t>;

size_t FilteredBytes(const RawImage& raw, const LineSelection& selection)
{
    size_t total = 0;
    for (int32_t index : selection) total += size_t(raw.lines[index].lineBytes) + 1;
    return total;
}

// Receives the packed scanlines of an image.
class RawCollector {
public:
    explicit RawCollector(RawImage& raw) : raw_(raw) {}

    void StartPass(int32_t lineBytes)
    {
        lineBytes_ = lineBytes;
        first_ = true;
        raw_.longestLine = std::max(raw_.longestLine, lineBytes);
    }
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

RawImage PackImage(const TPNGObject& owner, const TChunkIHDR& header, bool interlaced)
{
    RawImage raw;
    raw.step = std::max(owner.RowSizes().PixelBytes, 1);
    const auto lineBytes = [&header](int32_t width) {
        return RawRowBytes(width, header.ColorType, header.BitDepth);
    };
    const int64_t filtered = FilteredDataBytes(header.Width, header.Height, interlaced, lineBytes);
    const int32_t count = ScanlineCount(header.Width, header.Height, interlaced);
    raw.bytes = NewBuffer(size_t(filtered - count));
    raw.lines.reserve(size_t(count));
    RawCollector collector(raw);
    PlaneScanlines(owner, header).Pack(interlaced, collector);
    return raw;
}

LineSelection AllLines(const RawImage& raw)
{
    LineSelection all(raw.lines.size());
    std::iota(all.begin(), all.end(), 0);
    return all;
}

// Bands of scanlines spread evenly over the image, about limit filtered
// bytes in all: enough to rank the strategies, as a scanline filters the
// same whichever others are chosen.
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

// How the filter of every scanline is chosen.
enum class Choice {
    Fixed,    // one filter type for all
    MinSum,   // the least sum of the filtered bytes taken as signed distances
    Entropy,  // the least entropy of the filtered bytes' histogram
};

struct Strategy {
    const char* name;
    Choice choice;
    int fixedType;
};

constexpr Strategy kStrategies[] = {
    {"none", Choice::Fixed, 0},      {"sub", Choice::Fixed, 1},   {"up", Choice::Fixed, 2},
    {"average", Choice::Fixed, 3},   {"paeth", Choice::Fixed, 4}, {"minsum", Choice::MinSum, 0},
    {"entropy", Choice::Entropy, 0},
};
constexpr int32_t kStrategyCount = int32_t(std::size(kStrategies));
// The first strategies: filter type i for strategy i.
constexpr int32_t kFixedStrategies = 5;
static_assert([] {
    for (int32_t i = 0; i < kFixedStrategies; ++i)
        if (kStrategies[i].choice != Choice::Fixed || kStrategies[i].fixedType != i) return false;
    return true;
}());

double MinSumScore(const uint8_t* row, int32_t count)
{
    uint64_t sum = 0;
    for (int32_t i = 0; i < count; ++i) sum += uint64_t(std::abs(int{int8_t(row[i])}));
    return double(sum);
}

// Minus the sum of n log n over the histogram: the fewer and the more
// frequent the distinct bytes, the lower.
double NLogN(uint32_t n)
{
    return double(n) * std::log2(double(n));
}

// n log n for the counts of most scanlines, computed once.
constexpr uint32_t kNLogNTable = 1u << 16;
const std::vector<double>& NLogNTable()
{
    static const std::vector<double> table = [] {
        std::vector<double> values(kNLogNTable);
        for (uint32_t n = 1; n < kNLogNTable; ++n) values[n] = NLogN(n);
        return values;
    }();
    return table;
}

double EntropyScore(const uint8_t* row, int32_t count)
{
    // Four histograms, so that runs of one byte value do not wait on the
    // same counter.
    std::array<std::array<uint32_t, 256>, 4> part{};
    int32_t i = 0;
    for (; i + 4 <= count; i += 4)
        for (int k = 0; k < 4; ++k) ++part[k][row[i + k]];
    for (; i < count; ++i) ++part[0][row[i]];
    const std::vector<double>& table = NLogNTable();
    double score = 0;
    for (int b = 0; b < 256; ++b) {
        const uint32_t n = part[0][b] + part[1][b] + part[2][b] + part[3][b];
        if (n > 1) score -= n < kNLogNTable ? table[n] : NLogN(n);
    }
    return score;
}

// The candidate filtering of a scanline that the adaptive choice scores
// best, the lowest filter type among equals.
int BestCandidate(Choice choice, const std::array<const uint8_t*, 5>& candidates, int32_t lineBytes)
{
    const auto score = choice == Choice::MinSum ? MinSumScore : EntropyScore;
    int best = 0;
    double bestScore = score(candidates[0], lineBytes);
    for (int t = 1; t < 5; ++t) {
        const double value = score(candidates[t], lineBytes);
        if (value >= bestScore) continue;
        best = t;
        bestScore = value;
    }
    return best;
}

// Filters every scanline as the strategy says into out, which holds
// FilteredBytes(), each scanline after its filter-type byte.
class ImageFilter {
public:
    explicit ImageFilter(const RawImage& raw)
        : raw_(raw), zeros_(size_t(raw.longestLine)), candidates_(5 * size_t(raw.longestLine))
    {
    }

    void Run(const Strategy& strategy, const LineSelection& selection, uint8_t* out)
    {
        for (int32_t index : selection) {
            const RawImage::Line& line = raw_.lines[index];
            const uint8_t* row = raw_.bytes.get() + line.offset;
            const uint8_t* up = line.first ? zeros_.data() : row - line.lineBytes;
            out[0] = Filter(strategy, row, up, line.lineBytes, out + 1);
            out += line.lineBytes + 1;
        }
    }

private:
    uint8_t Filter(const Strategy& strategy, const uint8_t* row, const uint8_t* up,
                   int32_t lineBytes, uint8_t* out)
    {
        if (strategy.choice == Choice::Fixed) {
            FilterScanline(strategy.fixedType, row, up, lineBytes, raw_.step, out);
            return uint8_t(strategy.fixedType);
        }
        std::array<const uint8_t*, 5> candidates;
        for (int t = 0; t < 5; ++t) {
            FilterScanline(t, row, up, lineBytes, raw_.step, Candidate(t));
            candidates[t] = Candidate(t);
        }
        const int best = BestCandidate(strategy.choice, candidates, lineBytes);
        std::memcpy(out, Candidate(best), size_t(lineBytes));
        return uint8_t(best);
    }

    uint8_t* Candidate(int filterType)
    {
        return candidates_.data() + size_t(filterType) * size_t(raw_.longestLine);
    }

    const RawImage& raw_;
    std::vector<uint8_t> zeros_;
    std::vector<uint8_t> candidates_;
};

size_t CompressedSize(const uint8_t* filtered, size_t size)
{
    const DeflatedBuffer stream = DeflateWholeStrong(filtered, size, kRankLevel);
    if (stream.size == 0) throw EOutOfMemory();  // the engine fails only for want of room
    return stream.size;
}

// The sample filtered with each fixed filter type, scanline by scanline at
// the same places: the adaptive strategies take their scanlines from these
// rather than filtering them again.
class RankedSample {
public:
    RankedSample(const RawImage& raw, const LineSelection& sample)
        : raw_(raw), sample_(sample), size_(FilteredBytes(raw, sample))
    {
    }

    size_t Bytes() const { return size_; }

    size_t RankFixed(int filterType)
    {
        auto& filtered = fixed_[filterType];
        filtered = NewBuffer(size_);
        ImageFilter(raw_).Run(kStrategies[filterType], sample_, filtered.get());
        return CompressedSize(filtered.get(), size_);
    }

    // Once every fixed filtering is done.
    size_t RankAdaptive(Choice choice)
    {
        const auto picked = NewBuffer(size_);
        size_t at = 0;
        for (int32_t index : sample_) {
            const int32_t lineBytes = raw_.lines[index].lineBytes;
            std::array<const uint8_t*, 5> candidates;
            for (int t = 0; t < 5; ++t) candidates[t] = fixed_[t].get() + at + 1;
            const int best = BestCandidate(choice, candidates, lineBytes);
            std::memcpy(picked.get() + at, fixed_[best].get() + at, size_t(lineBytes) + 1);
            at += size_t(lineBytes) + 1;
        }
        return CompressedSize(picked.get(), size_);
    }

private:
    const RawImage& raw_;
    const LineSelection& sample_;
    size_t size_;
    std::array<std::unique_ptr<uint8_t[]>, 5> fixed_;
};

// The scanlines of a raw image cut into count runs of about equal bytes.
std::vector<LineSelection> SplitLines(const RawImage& raw, int32_t count)
{
    const size_t total = FilteredBytes(raw, AllLines(raw));
    std::vector<LineSelection> runs(size_t(std::max(count, 1)));
    size_t done = 0;
    for (int32_t index = 0; index < int32_t(raw.lines.size()); ++index) {
        runs[std::min(done * runs.size() / std::max<size_t>(total, 1), runs.size() - 1)].push_back(
            index);
        done += size_t(raw.lines[index].lineBytes) + 1;
    }
    return runs;
}

// The index of the smallest size, the lowest one among equals, so that the
// choice never depends on the order in which the workers finished.
int32_t Smallest(const std::vector<size_t>& sizes)
{
    return int32_t(std::min_element(sizes.begin(), sizes.end()) - sizes.begin());
}

struct EncodedImage {
    DeflatedBuffer stream;
    OptimizeResult result;
};

// A strategy and the compression of its final stream.
struct FinalChoice {
    int32_t strategy;
    DeflateSettings settings;
};

class Optimizer {
public:
    Optimizer(const OptimizeOptions& options, const OptimizeProgress& progress)
        : threads_(options.threads > 0 ? options.threads : UsableCores()), progress_(progress)
    {
    }

    EncodedImage Encode(const TPNGObject& owner, const TChunkIHDR& header)
    {
        RawImage raw = PackImage(owner, header, owner.InterlaceMode == 1);
        const size_t filteredSize = FilteredBytes(raw, AllLines(raw));
        const std::vector<size_t> starts = PieceStarts(filteredSize);
        const bool small = filteredSize <= kSmallImageBytes;
        // A large image's one final stream is made in pieces on all cores; a
        // small image's streams are made side by side.
        total_ = kStrategyCount + (small ? kSmallFinals : int32_t(starts.size()));
        const LineSelection sample = SampleLines(raw, kSampleBytes);
        const std::vector<size_t> ranked = Rank(raw, sample);
        const int32_t best = Smallest(ranked);
        const FinalChoice chosen{
            best, FinalSettings(ranked[best], FilteredBytes(raw, sample), header.BitDepth)};
        if (!small) {
            auto filtered = FilterAll(raw, kStrategies[chosen.strategy], filteredSize, threads_);
            raw.bytes.reset();  // past filtering only the filtered copy is needed
            return Compress(std::move(filtered), filteredSize, chosen, starts, threads_, true);
        }
        const std::vector<size_t> fixedRanks(ranked.begin(), ranked.begin() + kFixedStrategies);
        const FinalChoice finals[kSmallFinals] = {
            chosen, {kPlainStrategy, kPlainSettings}, {Smallest(fixedRanks), kLongSearchSettings}};
        std::vector<EncodedImage> made(kSmallFinals);
        RunPieces(
            kSmallFinals, threads_,
            [&](int32_t i) {
                made[i] = EncodeWith(raw, finals[i], filteredSize, starts, 1, false);
            },
            [this] { Step(); });
        // The first of equals, so that the choice never depends on timing.
        const auto smallest = std::min_element(made.begin(), made.end(), [](auto& a, auto& b) {
            return a.stream.size < b.stream.size;
        });
        return std::move(*smallest);
    }

private:
    static constexpr int32_t kSmallFinals = 3;

    // The final stream of one choice, on threads; reported tells whether
    // each piece counts as a step of the progress.
    EncodedImage EncodeWith(const RawImage& raw, const FinalChoice& choice, size_t filteredSize,
                            const std::vector<size_t>& starts, int32_t threads, bool reported)
    {
        return Compress(FilterAll(raw, kStrategies[choice.strategy], filteredSize, threads),
                        filteredSize, choice, starts, threads, reported);
    }

    // The compressed size of the sample under every strategy, in the order of
    // kStrategies: the fixed filters first, then the adaptive choices.
    std::vector<size_t> Rank(const RawImage& raw, const LineSelection& sample)
    {
        RankedSample ranking(raw, sample);
        std::vector<size_t> ranked(kStrategyCount);
        RunPieces(
            kFixedStrategies, threads_, [&](int32_t i) { ranked[i] = ranking.RankFixed(i); },
            [this] { Step(); });
        RunPieces(
            kStrategyCount - kFixedStrategies, threads_,
            [&](int32_t i) {
                const int32_t index = kFixedStrategies + i;
                ranked[index] = ranking.RankAdaptive(kStrategies[index].choice);
            },
            [this] { Step(); });
        return ranked;
    }

    // Filtering a scanline depends on no other choice, so runs of them are
    // filtered side by side.
    std::unique_ptr<uint8_t[]> FilterAll(const RawImage& raw, const Strategy& strategy,
                                         size_t filteredSize, int32_t threads)
    {
        auto filtered = NewBuffer(filteredSize);
        const std::vector<LineSelection> runs = SplitLines(raw, threads);
        std::vector<size_t> offsets(runs.size() + 1, 0);
        for (size_t i = 0; i < runs.size(); ++i)
            offsets[i + 1] = offsets[i] + FilteredBytes(raw, runs[i]);
        RunPieces(int32_t(runs.size()), threads,
                  [&](int32_t i) {
                      ImageFilter(raw).Run(strategy, runs[i], filtered.get() + offsets[i]);
                  },
                  {});
        return filtered;
    }

    // The filtered copy is let go once its pieces are made, before they are
    // joined: at most two buffers of about its size are held at once.
    EncodedImage Compress(std::unique_ptr<uint8_t[]> filtered, size_t size,
                          const FinalChoice& choice, const std::vector<size_t>& starts,
                          int32_t threads, bool reported)
    {
        const DeflateSettings& settings = choice.settings;
        std::vector<DeflatedBuffer> pieces(starts.size());
        RunPieces(
            int32_t(starts.size()), threads,
            [&](int32_t i) {
                const size_t end = size_t(i) + 1 < starts.size() ? starts[i + 1] : size;
                pieces[i] = DeflatePiece(filtered.get(), size, starts[i], end, settings);
            },
            [this, reported] {
                if (reported) Step();
            });
        const uint32_t checksum = StreamChecksum(filtered.get(), size);
        filtered.reset();
        EncodedImage encoded;
        encoded.stream = JoinPieces(pieces, checksum, settings);
        encoded.result = {kStrategies[choice.strategy].name, settings.level, encoded.stream.size};
        return encoded;
    }

    void Step()
    {
        ++done_;
        if (progress_) progress_(done_, total_);
    }

    int32_t threads_;
    const OptimizeProgress& progress_;
    int32_t done_ = 0;
    int32_t total_ = 0;
};

// Gives the image its interlace setting back however writing ends.
class InterlaceOverride {
public:
    InterlaceOverride(TPNGObject& image, bool noInterlace)
        : image_(image), saved_(image.InterlaceMode)
    {
        if (noInterlace) image.InterlaceMode = 0;
    }
    ~InterlaceOverride() { image_.InterlaceMode = saved_; }
    InterlaceOverride(const InterlaceOverride&) = delete;
    InterlaceOverride& operator=(const InterlaceOverride&) = delete;

private:
    TPNGObject& image_;
    uint8_t saved_;
};

// Each frame is an image of its own: it takes the optimiser's own choice.
void WriteOptimizedFrame(TChunkfcTL& frame, TStream& target, const OptimizeOptions& options)
{
    RaisingOutOfMemory([&] {
        frame.WriteWith(target, [&](TPNGObject& image, TStream& encoded) {
            WriteOptimized(image, encoded, options);
        });
    });
}

}  // namespace

// The chunks are written in order as a plain write does; the image data is
// encoded when its chunk comes, after the header, which may widen a 2-bit
// image to 4 bits as it is written. Interlace modes other than 0 and 1 write
// no image data, as a plain write does.
OptimizeResult WriteOptimized(TPNGObject& image, TStream& target, const OptimizeOptions& options,
                              const OptimizeProgress& progress)
{
    const InterlaceOverride interlace(image, options.noInterlace);
    std::optional<EncodedImage> encoded;
    target.Write(kSignature, 8);
    for (TChunk* chunk : image.ChunkList()) {
        if (auto* frame = dynamic_cast<TChunkfcTL*>(chunk)) {
            WriteOptimizedFrame(*frame, target, options);
            continue;
        }
        if (dynamic_cast<TChunkIDAT*>(chunk) == nullptr || image.InterlaceMode > 1) {
            RaisingOutOfMemory([&] { chunk->WriteChunk(target); });
            continue;
        }
        const TChunkIHDR* header = chunk->OwnerHeader();
        if (header == nullptr)
            image.ReportFailure<EPNGHeaderNotPresent>(PngMessage::HeaderNotPresent);
        CheckEncodable(image, *header);
        if (!encoded)
            encoded = RaisingOutOfMemory(
                [&] { return Optimizer(options, progress).Encode(image, *header); });
        const size_t limit = std::max(size_t(image.IdatLimit()), kChunkBytes);
        WriteIdatChunks(target, encoded->stream.bytes.get(), encoded->stream.size, limit);
    }
    return encoded ? encoded->result : OptimizeResult{};
}

}  // namespace draxl
