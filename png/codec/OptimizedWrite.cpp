#include "png/OptimizedWrite.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/os/Cores.h"
#include "platform/os/RunPieces.h"
#include "platform/os/Streams.h"
#include "png/ChunkIDAT.h"
#include "png/ChunkIHDR.h"
#include "png/PngObject.h"
#include "png/StoredImageData.h"
#include "png/chunks/AnimationChunks.h"
#include "png/codec/DeflateSegments.h"
#include "png/codec/FormatReduction.h"
#include "png/codec/IdatChunks.h"
#include "png/codec/OptimizedWriteFilters.h"
#include "png/codec/PlaneScanlines.h"
#include "png/codec/Reconstruct.h"
#include "png/codec/Zlib.h"
#include "png/codec/ZopfliDeflate.h"

namespace draxl {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Larger chunks than a plain write: each chunk costs 12 bytes of framing.
constexpr size_t kChunkBytes = size_t{1} << 20;

// Strategies are ranked by a fast compression of a sample of the image, then
// the best is compressed at a strong level: fast and strong levels rank the
// filterings alike, and the strong level costs far more time.
constexpr int kRankLevel = 2;
// Ranking compresses about this many bytes of sample.
constexpr size_t kSampleBytes = size_t{4} << 20;

// libdeflate's near-optimal parsing (level 10) pays on photographs. Data
// that compresses very well (flat areas, sprites) gains less and costs more,
// so it keeps a lazy parse at level 8, as small as 9 and faster. 16-bit
// samples lose with every short match: zlib, which can skip those, makes
// them smaller than libdeflate's strongest level. Measured in bench/NOTES.md.
// Below this many filtered bytes every strategy's final stream costs little
// to make, and the smallest is kept: the ranking is an estimate, and on small
// images it can choose worse. Beside them a plain write's stream (Sub, level
// 9), so that a small image is never larger than a plain write makes it, and
// zlib's level 9 of the best fixed filter, which wins on images of long runs
// (icons, flat art) where the ranking's fast level favours an adaptive choice.
constexpr size_t kSmallImageBytes = size_t{1} << 19;
constexpr int32_t kPlainStrategy = 1;  // "sub"
constexpr DeflateSettings kPlainSettings{DeflateEngine::Libdeflate, 9};
constexpr DeflateSettings kLongSearchSettings{DeflateEngine::Zlib, 9};
// At the maximum effort zopfli compresses a small image's best filterings
// side by side, as many as this, and a large image's best one in pieces.
constexpr size_t kZopfliCandidates = 2;
// Filtering runs of scanlines side by side: a fixed count, so that Brute,
// which looks back within a run, filters alike on any number of threads.
constexpr int32_t kFilterRuns = 16;

DeflateSettings FinalSettings(size_t rankedSize, size_t sampleBytes, uint8_t bitDepth)
{
    if (rankedSize * 10 < sampleBytes) return {DeflateEngine::Libdeflate, 8};
    if (bitDepth == 16) return {DeflateEngine::ZlibFiltered, 5};
    return {DeflateEngine::Libdeflate, 10};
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

// The first smallest, so that the choice never depends on timing.
EncodedImage TakeSmallest(std::vector<EncodedImage>& made)
{
    const auto smallest = std::min_element(
        made.begin(), made.end(), [](auto& a, auto& b) { return a.stream.size < b.stream.size; });
    return std::move(*smallest);
}

// A strategy and the compression of its final stream.
struct FinalChoice {
    int32_t strategy;
    DeflateSettings settings;
};

class Optimizer {
public:
    Optimizer(const OptimizeOptions& options, const OptimizeProgress& progress)
        : threads_(options.threads > 0 ? options.threads : UsableCores()),
          max_(options.effort == OptimizeEffort::Max),
          progress_(progress)
    {
    }

    EncodedImage Encode(const TPNGObject& owner, const TChunkIHDR& header, ReducedImage* reduced)
    {
        RawImage raw = PackImage(owner, header, owner.InterlaceMode == 1, reduced);
        const uint8_t bitDepth = reduced ? reduced->Format().bitDepth : header.BitDepth;
        const size_t filteredSize = FilteredBytes(raw, AllLines(raw));
        const std::vector<size_t> starts = PieceStarts(filteredSize);
        const bool small = filteredSize <= kSmallImageBytes;
        // A large image's final streams are made in pieces on all cores; a
        // small image's streams are made side by side.
        const int32_t finals = small ? kStrategyCount + kSmallExtras : int32_t(starts.size());
        const int32_t zopflis = small ? int32_t(kZopfliCandidates) : int32_t(starts.size());
        total_ = kStrategyCount + finals + (max_ ? zopflis : 0);
        const LineSelection sample = SampleLines(raw, kSampleBytes);
        const size_t sampleBytes = FilteredBytes(raw, sample);
        const std::vector<size_t> ranked = Rank(raw, sample);
        const auto settingsOf = [&](int32_t strategy) {
            return FinalSettings(ranked[strategy], sampleBytes, bitDepth);
        };
        if (small) return EncodeSmall(raw, ranked, settingsOf, filteredSize, starts);
        const int32_t best = Smallest(ranked);
        auto filtered = FilterAll(raw, kStrategies[best], filteredSize, threads_);
        raw.bytes.reset();  // past filtering only the filtered copy is needed
        std::vector<Pieces> made;
        made.push_back(MakePieces(filtered.get(), filteredSize, {best, settingsOf(best)}, starts,
                                  threads_, true));
        if (max_)
            made.push_back(MakePieces(filtered.get(), filteredSize,
                                      {best, ZopfliSettings(filteredSize)}, starts, threads_,
                                      true));
        const uint32_t checksum = StreamChecksum(filtered.get(), filteredSize);
        filtered.reset();  // before the join: the filtered copy and the streams are held at most
        const auto smallest = std::min_element(made.begin(), made.end(),
                                               [](auto& a, auto& b) { return a.bytes < b.bytes; });
        return Join(*smallest, checksum);
    }

private:
    static constexpr int32_t kSmallExtras = 2;

    // Every strategy's final stream, with the plain write's and the long
    // search's, and at the maximum effort zopfli's of the best of them.
    template <class SettingsOf>
    EncodedImage EncodeSmall(const RawImage& raw, const std::vector<size_t>& ranked,
                             const SettingsOf& settingsOf, size_t filteredSize,
                             const std::vector<size_t>& starts)
    {
        std::vector<FinalChoice> finals;
        for (int32_t i = 0; i < kStrategyCount; ++i) finals.push_back({i, settingsOf(i)});
        const std::vector<size_t> fixedRanks(ranked.begin(), ranked.begin() + kFixedStrategies);
        finals.push_back({kPlainStrategy, kPlainSettings});
        finals.push_back({Smallest(fixedRanks), kLongSearchSettings});
        std::vector<EncodedImage> made = EncodeSideBySide(raw, finals, filteredSize, starts);
        if (!max_) return TakeSmallest(made);
        std::vector<FinalChoice> strongest;
        for (const int32_t strategy : BestStrategies(made, finals))
            strongest.push_back({strategy, ZopfliSettings(filteredSize)});
        for (EncodedImage& encoded : EncodeSideBySide(raw, strongest, filteredSize, starts))
            made.push_back(std::move(encoded));
        return TakeSmallest(made);
    }

    std::vector<EncodedImage> EncodeSideBySide(const RawImage& raw,
                                               const std::vector<FinalChoice>& finals,
                                               size_t filteredSize,
                                               const std::vector<size_t>& starts)
    {
        std::vector<EncodedImage> made(finals.size());
        RunPieces(
            int32_t(finals.size()), threads_,
            [&](int32_t i) {
                auto filtered = FilterAll(raw, kStrategies[finals[i].strategy], filteredSize, 1);
                made[i] =
                    Join(MakePieces(filtered.get(), filteredSize, finals[i], starts, 1, false),
                         StreamChecksum(filtered.get(), filteredSize));
            },
            [this] { Step(); });
        return made;
    }

    // The strategies of the smallest streams made, each once, smallest first.
    static std::vector<int32_t> BestStrategies(const std::vector<EncodedImage>& made,
                                               const std::vector<FinalChoice>& finals)
    {
        std::vector<size_t> order(made.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return made[a].stream.size < made[b].stream.size;
        });
        std::vector<int32_t> best;
        for (const size_t i : order) {
            const int32_t strategy = finals[i].strategy;
            if (std::find(best.begin(), best.end(), strategy) != best.end()) continue;
            best.push_back(strategy);
            if (best.size() == kZopfliCandidates) break;
        }
        return best;
    }

    static DeflateSettings ZopfliSettings(size_t filteredSize)
    {
        return {DeflateEngine::Zopfli, ZopfliIterationsFor(filteredSize)};
    }

    // The compressed size of the sample under every strategy, in the order of
    // kStrategies: the fixed filters first, then the adaptive choices.
    std::vector<size_t> Rank(const RawImage& raw, const LineSelection& sample)
    {
        RankedSample ranking(raw, sample, kRankLevel);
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

    std::unique_ptr<uint8_t[]> FilterAll(const RawImage& raw, const Strategy& strategy,
                                         size_t filteredSize, int32_t threads)
    {
        auto filtered = NewBuffer(filteredSize);
        const std::vector<LineSelection> runs = SplitLines(raw, kFilterRuns);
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

    // The deflate data of one choice in pieces; reported tells whether each
    // piece counts as a step of the progress.
    struct Pieces {
        FinalChoice choice;
        std::vector<DeflatedBuffer> parts;
        size_t bytes = 0;
    };
    Pieces MakePieces(const uint8_t* filtered, size_t size, const FinalChoice& choice,
                      const std::vector<size_t>& starts, int32_t threads, bool reported)
    {
        Pieces pieces{choice, std::vector<DeflatedBuffer>(starts.size())};
        RunPieces(
            int32_t(starts.size()), threads,
            [&](int32_t i) {
                const size_t end = size_t(i) + 1 < starts.size() ? starts[i + 1] : size;
                pieces.parts[i] = DeflatePiece(filtered, size, starts[i], end, choice.settings);
            },
            [this, reported] {
                if (reported) Step();
            });
        for (const DeflatedBuffer& part : pieces.parts) pieces.bytes += part.size;
        return pieces;
    }

    static EncodedImage Join(const Pieces& pieces, uint32_t checksum)
    {
        const DeflateSettings& settings = pieces.choice.settings;
        EncodedImage encoded;
        encoded.stream = JoinPieces(pieces.parts, checksum, settings);
        encoded.result = {kStrategies[pieces.choice.strategy].name, settings.level,
                          encoded.stream.size};
        return encoded;
    }

    void Step()
    {
        ++done_;
        if (progress_) progress_(done_, total_);
    }

    int32_t threads_;
    bool max_;
    const OptimizeProgress& progress_;
    int32_t done_ = 0;
    int32_t total_ = 0;
};

// Checks the stored scanlines one by one against those the writer packs,
// reconstructing each in place in the inflated stream.
class StoredScanlines {
public:
    StoredScanlines(std::vector<uint8_t> filtered, int32_t step)
        : filtered_(std::move(filtered)), step_(step)
    {
    }

    bool Same() const { return same_ && at_ == filtered_.size(); }

    void StartPass(int32_t lineBytes)
    {
        lineBytes_ = lineBytes;
        prior_ = nullptr;
        zeros_.assign(size_t(lineBytes) + 1, 0);
        packed_.resize(size_t(lineBytes));
    }
    uint8_t* RawRow() { return packed_.data(); }
    void RowPacked()
    {
        const size_t lineEnd = at_ + size_t(lineBytes_) + 1;
        if (!same_ || lineEnd > filtered_.size() || filtered_[at_] > 4) {
            same_ = false;
            return;
        }
        uint8_t* row = filtered_.data() + at_;
        ReconstructLine(row, prior_ != nullptr ? prior_ : zeros_.data(), lineBytes_, step_);
        same_ = std::equal(packed_.begin(), packed_.end(), row + 1);
        prior_ = row;
        at_ = lineEnd;
    }

private:
    std::vector<uint8_t> filtered_;
    int32_t step_;
    int32_t lineBytes_ = 0;
    const uint8_t* prior_ = nullptr;
    std::vector<uint8_t> zeros_;
    std::vector<uint8_t> packed_;
    size_t at_ = 0;
    bool same_ = true;
};

// Whether the stored data is for this header and decodes to exactly the
// scanlines the writer would write.
bool StoredDataFits(const StoredImageData& stored, const TPNGObject& owner,
                    const TChunkIHDR& header, bool interlaced)
{
    if (stored.width != uint32_t(header.Width) || stored.height != uint32_t(header.Height) ||
        stored.bitDepth != header.BitDepth || stored.colorType != header.ColorType ||
        stored.interlace != (interlaced ? 1 : 0))
        return false;
    const auto lineBytes = [&header](int32_t width) {
        return RawRowBytes(width, header.ColorType, header.BitDepth);
    };
    const auto expected =
        size_t(FilteredDataBytes(header.Width, header.Height, interlaced, lineBytes));
    std::vector<uint8_t> filtered;
    if (InflateBuffer(stored.stream.data(), stored.stream.size(), filtered, expected) !=
            InflateResult::Done ||
        filtered.size() != expected)
        return false;
    StoredScanlines check(std::move(filtered), std::max(owner.RowSizes().PixelBytes, 1));
    PlaneScanlines(owner, header).Pack(interlaced, check);
    return check.Same();
}

// The stored data in place of what the writer made, when it is smaller and
// fits.
void KeepStoredWhenSmaller(EncodedImage& encoded, const StoredImageData* stored,
                           const TPNGObject& owner, const TChunkIHDR& header)
{
    if (stored == nullptr || stored->stream.size() >= encoded.stream.size) return;
    if (!StoredDataFits(*stored, owner, header, owner.InterlaceMode == 1)) return;
    encoded.stream.bytes = NewBuffer(stored->stream.size());
    std::copy(stored->stream.begin(), stored->stream.end(), encoded.stream.bytes.get());
    encoded.stream.size = stored->stream.size();
    encoded.result = {"input", 0, encoded.stream.size};
}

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

// Each frame is an image of its own: it takes the optimiser's own filters
// and compression, in the animation's format (every frame shares the
// image's header), and has no input data of its own to keep.
void WriteOptimizedFrame(TChunkfcTL& frame, TStream& target, const OptimizeOptions& options)
{
    OptimizeOptions frameOptions = options;
    frameOptions.keepFormat = true;
    frameOptions.original = nullptr;
    RaisingOutOfMemory([&] {
        frame.WriteWith(target, [&](TPNGObject& image, TStream& encoded) {
            WriteOptimized(image, encoded, frameOptions);
        });
    });
}

// The chunks are written in order as a plain write does, or as the reduced
// image has them; the image data is encoded when its chunk comes, after the
// header, which may widen a 2-bit image to 4 bits as it is written.
// Interlace modes other than 0 and 1 write no image data, as a plain write
// does. The input's own data replaces what the image as read makes when it
// is smaller.
OptimizeResult WriteImage(TPNGObject& image, TStream& target, ReducedImage* reduced,
                          const OptimizeOptions& options, const OptimizeProgress& progress)
{
    std::optional<EncodedImage> encoded;
    target.Write(kSignature, 8);
    for (TChunk* chunk : image.ChunkList()) {
        if (auto* frame = dynamic_cast<TChunkfcTL*>(chunk)) {
            WriteOptimizedFrame(*frame, target, options);
            continue;
        }
        const bool imageData =
            dynamic_cast<TChunkIDAT*>(chunk) != nullptr && image.InterlaceMode <= 1;
        if (reduced != nullptr)
            RaisingOutOfMemory([&] { reduced->WriteChunk(*chunk, target); });
        else if (!imageData)
            RaisingOutOfMemory([&] { chunk->WriteChunk(target); });
        if (!imageData) continue;
        const TChunkIHDR* header = chunk->OwnerHeader();
        if (header == nullptr)
            image.ReportFailure<EPNGHeaderNotPresent>(PngMessage::HeaderNotPresent);
        if (reduced == nullptr) CheckEncodable(image, *header);
        if (!encoded)
            encoded = RaisingOutOfMemory([&] {
                EncodedImage made = Optimizer(options, progress).Encode(image, *header, reduced);
                if (reduced == nullptr)
                    KeepStoredWhenSmaller(made, options.original, image, *header);
                return made;
            });
        const size_t limit = std::max(size_t(image.IdatLimit()), kChunkBytes);
        WriteIdatChunks(target, encoded->stream.bytes.get(), encoded->stream.size, limit);
    }
    return encoded ? encoded->result : OptimizeResult{};
}

bool IsSmallImage(const TChunkIHDR& header, bool interlaced)
{
    const auto lineBytes = [&header](int32_t width) {
        return RawRowBytes(width, header.ColorType, header.BitDepth);
    };
    return FilteredDataBytes(header.Width, header.Height, interlaced, lineBytes) <=
           int64_t(kSmallImageBytes);
}

// Each form whole in memory, the smallest kept: the image as read first, so
// that it wins ties. The progress counts the steps of every form, the forms
// to come taken to need as many as the one under way.
OptimizeResult WriteSmallest(TPNGObject& image, TStream& target, ReductionChoice& choice,
                             const OptimizeOptions& options, const OptimizeProgress& progress)
{
    const int32_t forms = int32_t(choice.images.size()) + (choice.weighUnreduced ? 1 : 0);
    std::vector<uint8_t> best;
    OptimizeResult bestResult;
    int32_t finishedSteps = 0, formSteps = 0;
    for (int32_t form = 0; form < forms; ++form) {
        const OptimizeProgress formProgress = [&](int32_t done, int32_t total) {
            formSteps = total;
            if (progress) progress(finishedSteps + done, finishedSteps + total * (forms - form));
        };
        const int32_t reducedIndex = form - (choice.weighUnreduced ? 1 : 0);
        ReducedImage* reduced = reducedIndex < 0 ? nullptr : &choice.images[size_t(reducedIndex)];
        TMemoryStream stream;
        const OptimizeResult result = WriteImage(image, stream, reduced, options, formProgress);
        finishedSteps += formSteps;
        if (!best.empty() && stream.Bytes().size() >= best.size()) continue;
        best = stream.Bytes();
        bestResult = result;
    }
    target.Write(best.data(), int64_t(best.size()));
    return bestResult;
}

}  // namespace

OptimizeResult WriteOptimized(TPNGObject& image, TStream& target, const OptimizeOptions& options,
                              const OptimizeProgress& progress)
{
    const InterlaceOverride interlace(image, options.noInterlace);
    if (options.keepFormat || !image.HasHeader())
        return WriteImage(image, target, nullptr, options, progress);
    const TChunkIHDR& header = image.HeaderChunk();
    ReductionChoice choice = RaisingOutOfMemory([&] {
        return ReduceFormat(image, header, IsSmallImage(header, image.InterlaceMode == 1));
    });
    if (choice.images.empty()) return WriteImage(image, target, nullptr, options, progress);
    // The input's own data may be smaller than any reduced form.
    if (options.original != nullptr) choice.weighUnreduced = true;
    if (choice.images.size() == 1 && !choice.weighUnreduced)
        return WriteImage(image, target, &choice.images.front(), options, progress);
    return WriteSmallest(image, target, choice, options, progress);
}

}  // namespace draxl
