/*
 * Moves images to and from byte vectors through a memory stream, and splits a PNG byte stream into
 * its chunks. ParseChunks walks the chunks after the 8-byte signature, each a 4-byte big-endian
 * length, a 4-byte type, the data and a 4-byte CRC, and records whether the stored CRC matches one
 * computed over type and data. ChunkTypes lists the kinds of the chunks an image holds, in order.
 */
#include "support/ImageHelpers.h"

#include <zlib.h>

namespace draxl::test {

void ReadBytes(TPNGObject& image, const Bytes& bytes)
{
    TMemoryStream stream(bytes);
    image.ReadFromStream(stream);
}

Bytes WriteBytes(TPNGObject& image)
{
    TMemoryStream stream;
    image.WriteToStream(stream);
    return stream.Bytes();
}

std::vector<ParsedChunk> ParseChunks(const Bytes& png)
{
    std::vector<ParsedChunk> chunks;
    size_t at = 8;
    while (at + 12 <= png.size()) {
        const uint32_t length =
            (uint32_t{png[at]} << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
        // A chunk running past the end stops the walk; the chunks before it are still returned.
        if (at + 12 + length > png.size()) break;
        ParsedChunk chunk;
        chunk.type.assign(png.begin() + at + 4, png.begin() + at + 8);
        chunk.data.assign(png.begin() + at + 8, png.begin() + at + 8 + length);
        const uint8_t* stored = png.data() + at + 8 + length;
        // Feeds the type and data in one call: zlib gives 0 for a null buffer.
        const uint32_t crc = static_cast<uint32_t>(crc32(0, png.data() + at + 4, 4 + length));
        chunk.crcOk =
            crc == ((uint32_t{stored[0]} << 24) | (stored[1] << 16) | (stored[2] << 8) | stored[3]);
        chunks.push_back(std::move(chunk));
        at += 12 + length;
    }
    return chunks;
}

std::vector<std::string> ChunkTypes(const TPNGObject& image)
{
    std::vector<std::string> types;
    for (const TChunk* chunk : image.ChunkList())
        types.emplace_back(reinterpret_cast<const char*>(chunk->Kind().data()), 4);
    return types;
}

}  // namespace draxl::test
