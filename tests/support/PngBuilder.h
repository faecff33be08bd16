// Builds PNG byte streams in tests: chunk by chunk, with correct or broken
// CRCs, and image data compressed from raw scanlines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/Streams.h"

namespace draxl::test {

using Bytes = std::vector<uint8_t>;

struct FrameFields {
    uint32_t sequence = 0;
    uint32_t width = 1, height = 1, x = 0, y = 0;
    uint16_t delayNum = 1, delayDen = 10;
    uint8_t dispose = 0, blend = 0;
};

class PngBuilder {
public:
    PngBuilder& Signature();
    // A chunk with the given type, data and its correct CRC (or that CRC
    // with its bits inverted when badCrc is set).
    PngBuilder& Chunk(const std::string& type, const Bytes& data, bool badCrc = false);
    PngBuilder& Ihdr(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colorType,
                     uint8_t interlace = 0);
    // One IDAT chunk holding the zlib stream of the raw scanlines (each with
    // its filter byte).
    PngBuilder& Idat(const Bytes& scanlines, int level = 6);
    PngBuilder& Iend();
    // Animation chunks: acTL, a frame's fcTL, and its data as one fdAT
    // compressed from raw scanlines.
    PngBuilder& Actl(uint32_t frames, uint32_t plays = 0);
    PngBuilder& Fctl(const FrameFields& frame);
    PngBuilder& Fdat(uint32_t sequence, const Bytes& scanlines);
    PngBuilder& Raw(const Bytes& bytes);

    const Bytes& Data() const { return data_; }
    TMemoryStream Stream() const { return TMemoryStream(data_); }

private:
    Bytes data_;
};

Bytes ZlibCompress(const Bytes& raw, int level = 6);
Bytes BigEndian32(uint32_t value);

// A complete file: signature, IHDR, one IDAT of the scanlines, IEND.
Bytes MakePng(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colorType,
              const Bytes& scanlines, uint8_t interlace = 0);

}  // namespace draxl::test
