// Filtering the scanlines of one image for the writer: the candidates of the
// filter types an image allows and the choice among them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace draxl {

// Writes the scanline raw filtered by filterType (0 to 4) into out, with up
// the unfiltered scanline above it (all zero for the first of an image or a
// pass) and step the bytes per complete pixel.
void FilterScanline(int filterType, const uint8_t* raw, const uint8_t* up, int32_t lineBytes,
                    int32_t step, uint8_t* out);

class ScanlineFilter {
public:
    // filterSet: bit t allows filter type t (bits above 4 are ignored).
    // rowBytes: the longest scanline; filterStep: bytes per complete pixel.
    ScanlineFilter(uint8_t filterSet, int32_t rowBytes, int32_t filterStep);

    // Sets the scanline length and makes the previous scanline all zero, as
    // it is before the first scanline of an image or an Adam7 pass.
    void StartScanlines(int32_t lineBytes);
    int32_t LineBytes() const { return lineBytes_; }

    // The unfiltered scanline, filled by a packer before ChooseFilter.
    uint8_t* RawRow() { return raw_.data() + 1; }

    // Computes the candidates for RawRow and returns the chosen filter type:
    // the one whose bytes most often repeat one of the two bytes before them,
    // the lower type on equal scores, None when nothing scores.
    uint8_t ChooseFilter();

    // The filter-type byte followed by the filtered scanline, LineBytes() + 1
    // bytes, so that a scanline reaches the compressor in one piece.
    const uint8_t* Filtered(uint8_t filterType) const { return rows_[filterType].data(); }

private:
    bool Holds(int filterType) const { return (set_ >> filterType) & 1; }
    void ComputeCandidate(int filterType);
    int32_t Score(int filterType) const;

    uint8_t set_;
    int32_t step_;
    int32_t lineBytes_;
    // Like rows_, with a leading zero byte; swapped with rows_[0] once chosen.
    std::vector<uint8_t> raw_;
    // Indexed by filter type, each with its type byte first. Entry 0 is the
    // previous unfiltered scanline until ChooseFilter, the current one after.
    std::array<std::vector<uint8_t>, 5> rows_;
};

}  // namespace draxl
