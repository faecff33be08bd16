// The filterings the optimising writer tries: the unfiltered scanlines of an
// image, the strategies that choose each scanline's filter, and their
// ranking by a fast compression of a sample.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct libdeflate_compressor;

namespace draxl {

class TPNGObject;
class TChunkIHDR;
class ReducedImage;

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

// The packed scanlines of the image's planes, or of reduced when given.
RawImage PackImage(const TPNGObject& owner, const TChunkIHDR& header, bool interlaced,
                   ReducedImage* reduced = nullptr);

// Scanlines of a raw image by their index, in order.
using LineSelection = std::vector<int32_t>;

size_t FilteredBytes(const RawImage& raw, const LineSelection& selection);
LineSelection AllLines(const RawImage& raw);
// Bands of scanlines spread evenly over the image, about limit filtered
// bytes in all.
LineSelection SampleLines(const RawImage& raw, size_t limit);
// The scanlines cut into count runs of about equal bytes.
std::vector<LineSelection> SplitLines(const RawImage& raw, int32_t count);

// How the filter of every scanline is chosen.
enum class Choice {
    Fixed,          // one filter type for all
    MinSum,         // the least sum of the filtered bytes taken as signed distances
    Entropy,        // the least entropy of the filtered bytes' histogram
    Bigrams,        // the fewest distinct pairs of neighbouring bytes
    BigramEntropy,  // the least entropy of those pairs' histogram
    // The smallest fast deflate of the scanline after the scanlines chosen
    // before it.
    Brute,
};

struct Strategy {
    const char* name;
    Choice choice;
    int fixedType;
};

// The fixed filter types first, filter type i for strategy i.
inline constexpr Strategy kStrategies[] = {
    {"none", Choice::Fixed, 0},
    {"sub", Choice::Fixed, 1},
    {"up", Choice::Fixed, 2},
    {"average", Choice::Fixed, 3},
    {"paeth", Choice::Fixed, 4},
    {"minsum", Choice::MinSum, 0},
    {"entropy", Choice::Entropy, 0},
    {"bigrams", Choice::Bigrams, 0},
    {"bigram-entropy", Choice::BigramEntropy, 0},
    {"brute", Choice::Brute, 0},
};
inline constexpr int32_t kStrategyCount = int32_t(std::size(kStrategies));
inline constexpr int32_t kFixedStrategies = 5;

// Chooses among the five filterings of a scanline as an adaptive strategy
// says; holds the scratch room of the choices, one per thread.
class FilterChooser {
public:
    explicit FilterChooser(int32_t longestLine);
    ~FilterChooser();
    FilterChooser(const FilterChooser&) = delete;
    FilterChooser& operator=(const FilterChooser&) = delete;

    // candidates[t]: the scanline filtered by type t, without its type byte.
    // before: the filtered bytes written just before it (type bytes
    // included), which Brute compresses it after. The lowest type among
    // equals.
    int Choose(Choice choice, const std::array<const uint8_t*, 5>& candidates, int32_t lineBytes,
               const uint8_t* before, size_t beforeBytes);

private:
    double BigramScore(const uint8_t* row, int32_t count, bool entropy);
    size_t BruteScore(const uint8_t* row, int32_t count, int type, const uint8_t* before,
                      size_t beforeBytes);

    std::vector<uint64_t> seenPairs_;  // one bit per pair
    std::vector<uint32_t> pairCounts_;
    std::vector<uint16_t> pairsTouched_;
    std::vector<uint8_t> bruteInput_;
    std::vector<uint8_t> bruteOutput_;
    libdeflate_compressor* compressor_ = nullptr;
};

// Filters every scanline as the strategy says into out, which holds
// FilteredBytes(), each scanline after its filter-type byte. Brute looks
// back only as far as the start of the selection, so that a run filters the
// same on any thread.
class ImageFilter {
public:
    explicit ImageFilter(const RawImage& raw);
    void Run(const Strategy& strategy, const LineSelection& selection, uint8_t* out);

private:
    uint8_t* Candidate(int filterType);

    const RawImage& raw_;
    std::vector<uint8_t> zeros_;
    std::vector<uint8_t> candidates_;
    FilterChooser chooser_;
};

// The sample filtered with each fixed filter type, scanline by scanline at
// the same places: the adaptive strategies take their scanlines from these
// rather than filtering them again.
class RankedSample {
public:
    RankedSample(const RawImage& raw, const LineSelection& sample, int rankLevel);

    size_t Bytes() const { return size_; }
    // The sizes of the sample's fast compression.
    size_t RankFixed(int filterType);
    // Once every fixed filtering is done.
    size_t RankAdaptive(Choice choice);

private:
    const RawImage& raw_;
    const LineSelection& sample_;
    size_t size_;
    int rankLevel_;
    std::array<std::unique_ptr<uint8_t[]>, 5> fixed_;
};

}  // namespace draxl
