// One-pixel files carrying a text, time or physical-size chunk, and the data
// of such a chunk once the image is written again.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/ImageHelpers.h"

namespace draxl::test {

inline Bytes OnePixelWith(const std::vector<std::pair<std::string, Bytes>>& chunks)
{
    PngBuilder builder;
    builder.Signature().Ihdr(1, 1, 8, 0);
    for (const auto& [type, data] : chunks) builder.Chunk(type, data);
    return builder.Idat({0, 0}).Iend().Data();
}

// The chunk of class C read from a one-pixel file holding one chunk.
template <class C>
C& ReadChunk(TPNGObject& image, const std::string& type, const Bytes& data)
{
    ReadBytes(image, OnePixelWith({{type, data}}));
    C* chunk = image.ChunkList().FindChunk<C>();
    if (chunk == nullptr) throw std::runtime_error("no " + type + " chunk was read");
    return *chunk;
}

// Data of every chunk of the type in the written image, CRCs checked.
inline std::vector<Bytes> WrittenChunks(TPNGObject& image, const std::string& type)
{
    std::vector<Bytes> found;
    for (const ParsedChunk& chunk : ParseChunks(WriteBytes(image))) {
        if (chunk.type != type) continue;
        EXPECT_TRUE(chunk.crcOk) << type;
        found.push_back(chunk.data);
    }
    return found;
}

inline Bytes ToBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

}  // namespace draxl::test
