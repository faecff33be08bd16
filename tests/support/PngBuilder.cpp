/*
 * Builds PNG bytes for tests by appending to one growing buffer through Raw. Each chunk method
 * builds its data, and Chunk frames it with a big-endian length, a 4-byte type and a CRC over type
 * and data. Every method returns the builder, so calls chain. IDAT and fdAT data is
 * zlib-compressed from raw scanlines, and MakePng chains signature, IHDR, IDAT and IEND into a
 * whole file.
 */
#include "support/PngBuilder.h"

#include <zlib.h>

namespace draxl::test {

Bytes BigEndian32(uint32_t value)
{
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

Bytes ZlibCompress(const Bytes& raw, int level)
{
    // compressBound gives the largest size the output can take; compress2 then sets size to the
    // bytes it wrote, and the vector is cut to that.
    uLongf size = compressBound(raw.size());
    Bytes out(size);
    compress2(out.data(), &size, raw.data(), raw.size(), level);
    out.resize(size);
    return out;
}

PngBuilder& PngBuilder::Signature()
{
    return Raw({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A});
}

PngBuilder& PngBuilder::Chunk(const std::string& type, const Bytes& data, bool badCrc)
{
    Raw(BigEndian32(static_cast<uint32_t>(data.size())));
    Bytes typeBytes(type.begin(), type.end());
    // Shorter types are padded with zeros and longer ones cut, so the type field is always 4
    // bytes.
    typeBytes.resize(4, 0);
    Raw(typeBytes);
    Raw(data);
    uLong crc = crc32(0, typeBytes.data(), 4);
    if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    // Inverting every bit always gives a value that differs from the correct CRC.
    if (badCrc) crc = ~crc;
    return Raw(BigEndian32(static_cast<uint32_t>(crc)));
}

PngBuilder& PngBuilder::Ihdr(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colorType,
                             uint8_t interlace)
{
    Bytes data = BigEndian32(width);
    Bytes h = BigEndian32(height);
    data.insert(data.end(), h.begin(), h.end());
    // Compression method 0 and filter method 0 follow the depth and colour type, making 13 bytes
    // in all.
    data.insert(data.end(), {bitDepth, colorType, 0, 0, interlace});
    return Chunk("IHDR", data);
}

PngBuilder& PngBuilder::Idat(const Bytes& scanlines, int level)
{
    return Chunk("IDAT", ZlibCompress(scanlines, level));
}

PngBuilder& PngBuilder::Iend()
{
    return Chunk("IEND", {});
}

PngBuilder& PngBuilder::Actl(uint32_t frames, uint32_t plays)
{
    Bytes data = BigEndian32(frames);
    const Bytes p = BigEndian32(plays);
    data.insert(data.end(), p.begin(), p.end());
    return Chunk("acTL", data);
}

PngBuilder& PngBuilder::Fctl(const FrameFields& frame)
{
    Bytes data;
    for (uint32_t value : {frame.sequence, frame.width, frame.height, frame.x, frame.y}) {
        const Bytes b = BigEndian32(value);
        data.insert(data.end(), b.begin(), b.end());
    }
    // 26 bytes in all: five 32-bit fields, two 16-bit delay parts, then dispose and blend.
    data.insert(data.end(), {uint8_t(frame.delayNum >> 8), uint8_t(frame.delayNum),
                             uint8_t(frame.delayDen >> 8), uint8_t(frame.delayDen), frame.dispose,
                             frame.blend});
    return Chunk("fcTL", data);
}

PngBuilder& PngBuilder::Fdat(uint32_t sequence, const Bytes& scanlines)
{
    Bytes data = BigEndian32(sequence);
    const Bytes z = ZlibCompress(scanlines);
    data.insert(data.end(), z.begin(), z.end());
    return Chunk("fdAT", data);
}

PngBuilder& PngBuilder::Raw(const Bytes& bytes)
{
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    return *this;
}

Bytes MakePng(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colorType,
              const Bytes& scanlines, uint8_t interlace)
{
    return PngBuilder()
        .Signature()
        .Ihdr(width, height, bitDepth, colorType, interlace)
        .Idat(scanlines)
        .Iend()
        .Data();
}

}  // namespace draxl::test
