// tEXt and zTXt chunks: keyword and text read from the data, copied with the
// image and written back, the zTXt text compressed.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>

#include "TextChunkFiles.h"

namespace draxl::test {
namespace {

using namespace std::string_literals;

TEST(TextChunkTest, KeywordAndTextAreSplitAtTheFirstZeroByte)
{
    struct Case {
        const char* name;
        std::string data;
        std::string keyword;
        std::string text;
    };
    // The keyword runs up to the first zero byte, and everything after it, further zeros included,
    // is the text. With no zero byte, all the data is the keyword. Two bytes are too few to parse,
    // so both fields stay empty.
    const Case cases[] = {
        {"keyword and text", "Title\0abc"s, "Title", "abc"},
        {"no zero byte", "Title"s, "Title", ""},
        {"empty keyword", "\0abc"s, "", "abc"},
        {"zero bytes inside the text", "k\0a\0b"s, "k", "a\0b"s},
        {"empty text", "key\0"s, "key", ""},
        {"too short to parse", "ab"s, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPNGObject image;
        const auto& chunk = ReadChunk<TChunktEXt>(image, "tEXt", ToBytes(c.data));
        EXPECT_EQ(chunk.Keyword, c.keyword);
        EXPECT_EQ(chunk.Text, c.text);
    }
}

TEST(TextChunkTest, WrittenAsKeywordZeroByteAndText)
{
    struct Case {
        std::string keyword;
        std::string text;
        std::string data;
    };
    const Case cases[] = {
        {"Title", "abc", "Title\0abc"s},
        {"", "abc", "\0abc"s},
        {"", "", "\0"s},
        {"k", "a\0b"s, "k\0a\0b"s},
    };
    for (const Case& c : cases) {
        TPNGObject image;
        // Each case starts from a chunk that was actually read, so only the assigned fields decide
        // what is written.
        auto& chunk = ReadChunk<TChunktEXt>(image, "tEXt", ToBytes("x\0y"s));
        chunk.Keyword = c.keyword;
        chunk.Text = c.text;
        // The body is the keyword, one zero byte, then the text. Even an empty keyword and text
        // give that single zero byte.
        EXPECT_EQ(WrittenChunks(image, "tEXt"), std::vector<Bytes>{ToBytes(c.data)}) << c.data;
    }
}

// A 2-byte body keeps the fresh chunk's empty fields, which write as a lone
// zero byte.
TEST(TextChunkTest, ShortBodyIsWrittenBackFromItsFields)
{
    TPNGObject image;
    ReadChunk<TChunktEXt>(image, "tEXt", {'a', 'b'});
    EXPECT_EQ(WrittenChunks(image, "tEXt"), std::vector<Bytes>{{0}});
}

TEST(TextChunkTest, CorruptCrcIsRaised)
{
    TPNGObject image;
    PngBuilder builder;
    // The final true makes Chunk write a wrong CRC for tEXt, so reading throws EPngInvalidCRC.
    builder.Signature().Ihdr(1, 1, 8, 0).Chunk("tEXt", ToBytes("Title\0abc"s), true);
    EXPECT_THROW(ReadBytes(image, builder.Idat({0, 0}).Iend().Data()), EPngInvalidCRC);
}

Bytes CompressedText(const std::string& keyword, const std::string& text, int level = 6,
                     uint8_t method = 0)
{
    // The zTXt body is the keyword, a zero separator, the compression method byte, then the zlib
    // stream of the text. Method 0, deflate, is the only one PNG defines.
    Bytes data = ToBytes(keyword);
    data.push_back(0);
    data.push_back(method);
    const Bytes compressed = ZlibCompress(ToBytes(text), level);
    data.insert(data.end(), compressed.begin(), compressed.end());
    return data;
}

TEST(CompressedTextChunkTest, TextIsDecompressed)
{
    TPNGObject image;
    const auto& chunk = ReadChunk<TChunkzTXt>(image, "zTXt", CompressedText("Comment", "hello"));
    EXPECT_EQ(chunk.Keyword, "Comment");
    EXPECT_EQ(chunk.Text, "hello");
}

// None of these is an error: the chunk stays, with an empty text.
TEST(CompressedTextChunkTest, TextThatCannotBeDecompressedIsEmpty)
{
    Bytes corrupt = CompressedText("k", "some text to compress");
    // Byte 5 is the first deflate byte, after 'k', the zero, the method byte and the two-byte zlib
    // header.
    corrupt[5] ^= 0xFF;
    Bytes truncated = CompressedText("k", "some text to compress");
    // Dropping 6 bytes removes the 4-byte Adler-32 trailer and 2 bytes of deflate data.
    truncated.resize(truncated.size() - 6);
    const std::pair<const char*, Bytes> cases[] = {
        {"compression method 1", CompressedText("k", "hello", 6, 1)},
        {"corrupt stream", corrupt},
        {"truncated stream", truncated},
        {"no stream", {'k', 0, 0}},
        {"no method byte", {'k', 'e', 0}},
    };
    for (const auto& [name, data] : cases) {
        SCOPED_TRACE(name);
        TPNGObject image;
        const auto& chunk = ReadChunk<TChunkzTXt>(image, "zTXt", data);
        EXPECT_EQ(chunk.Text, "");
        // In the no-method case the first zero is at index 2, so the keyword is "ke". In every
        // other case it is "k".
        EXPECT_EQ(chunk.Keyword, data[0] == 'k' && data[1] == 'e' ? "ke" : "k");
    }
}

// A zlib stream of count copies of one byte, made without holding them all.
Bytes ZlibOfRepeatedByte(uint8_t byte, size_t count)
{
    // Level 1 deflate. The same 1 MiB buffer is fed again and again, and out is sized by
    // deflateBound so that the whole stream fits in one pass.
    z_stream state{};
    deflateInit(&state, 1);
    const Bytes piece(size_t{1} << 20, byte);
    Bytes out(deflateBound(&state, count));
    state.next_out = out.data();
    state.avail_out = static_cast<uInt>(out.size());
    for (size_t left = count; left > 0;) {
        const size_t step = std::min(left, piece.size());
        left -= step;
        state.next_in = const_cast<Bytef*>(piece.data());
        state.avail_in = static_cast<uInt>(step);
        // Only the last piece uses Z_FINISH, which ends the stream there. Earlier pieces use
        // Z_NO_FLUSH, so deflate can buffer freely.
        deflate(&state, left == 0 ? Z_FINISH : Z_NO_FLUSH);
    }
    // total_out counts the bytes deflate wrote, so the buffer is cut to the stream's length.
    out.resize(state.total_out);
    deflateEnd(&state);
    return out;
}

// A small stream that inflates to more than 64 MiB: read with an empty text
// instead of taking the memory it claims, and written back as it was read,
// by the image and by its copy; a text set later replaces it.
TEST(CompressedTextChunkTest, TextInflatingBeyondItsLimitIsKeptCompressed)
{
    Bytes data = {'k', 0, 0};
    // One byte more than 64 MiB, the smallest text over the limit.
    const Bytes bomb = ZlibOfRepeatedByte('z', (size_t{64} << 20) + 1);
    data.insert(data.end(), bomb.begin(), bomb.end());
    TPNGObject image;
    auto& chunk = ReadChunk<TChunkzTXt>(image, "zTXt", data);
    EXPECT_EQ(chunk.Keyword, "k");
    EXPECT_EQ(chunk.Text, "");
    EXPECT_EQ(WrittenChunks(image, "zTXt"), std::vector<Bytes>{data});

    TPNGObject copy;
    copy.CopyFrom(&image);
    EXPECT_EQ(WrittenChunks(copy, "zTXt"), std::vector<Bytes>{data});

    auto& renamed = *copy.ChunkList().FindChunk<TChunkzTXt>();
    renamed.Keyword = "longer";
    Bytes withNewKeyword = {'l', 'o', 'n', 'g', 'e', 'r'};
    // Only the keyword changes: "longer" replaces 'k', and the zero, the method byte and the kept
    // stream follow unchanged.
    withNewKeyword.insert(withNewKeyword.end(), data.begin() + 1, data.end());
    EXPECT_EQ(WrittenChunks(copy, "zTXt"), std::vector<Bytes>{withNewKeyword});

    // Setting Text on the original chunk makes it compress the new text instead of writing the
    // kept stream.
    chunk.Text = "new";
    TPNGObject reread;
    ReadBytes(reread, WriteBytes(image));
    EXPECT_EQ(reread.ChunkList().FindChunk<TChunkzTXt>()->Text, "new");
}

// Each text is within its own bound, but a file of many such chunks would
// claim gigabytes: the texts of one image share a bound, and the next read
// starts it anew.
TEST(CompressedTextChunkTest, TextsOfOneImageShareABound)
{
    // Three chunks of 48 MiB each: the first two are read in full and the third is read empty.
    constexpr size_t kTextBytes = size_t{48} << 20;
    Bytes data = {'k', 0, 0};
    const Bytes compressed = ZlibOfRepeatedByte('z', kTextBytes);
    data.insert(data.end(), compressed.begin(), compressed.end());
    TPNGObject image;
    ReadBytes(image, OnePixelWith({{"zTXt", data}, {"zTXt", data}, {"zTXt", data}}));
    std::vector<size_t> sizes;
    for (const TChunk* chunk : image.ChunkList())
        if (auto* text = dynamic_cast<const TChunkzTXt*>(chunk)) sizes.push_back(text->Text.size());
    EXPECT_EQ(sizes, (std::vector<size_t>{kTextBytes, kTextBytes, 0}));

    // Reading again into the same image starts the count anew, so a small text reads in full.
    EXPECT_EQ(ReadChunk<TChunkzTXt>(image, "zTXt", CompressedText("k", "next")).Text, "next");
}

// Random letters, so that the compressed form stays well above 256 bytes.
std::string LongText()
{
    std::string text;
    uint32_t seed = 7;
    for (int i = 0; i < 4000; ++i) {
        // A linear congruential step. The top 8 bits pick one of 26 letters, so the text
        // compresses poorly.
        seed = seed * 1664525u + 1013904223u;
        text += static_cast<char>('a' + (seed >> 24) % 26);
    }
    return text;
}

TEST(CompressedTextChunkTest, TextSurvivesWritingAndReading)
{
    // "a\0b" puts a zero byte inside the text, which the separator-based parse must keep.
    for (const std::string& text : {"hello"s, "a\0b"s, LongText()}) {
        TPNGObject image;
        auto& chunk = ReadChunk<TChunkzTXt>(image, "zTXt", CompressedText("k", "old"));
        chunk.Text = text;
        const std::vector<Bytes> written = WrittenChunks(image, "zTXt");
        ASSERT_EQ(written.size(), 1u);
        // Whatever the text, the body starts with keyword k, the zero and method 0.
        EXPECT_EQ(Bytes(written[0].begin(), written[0].begin() + 3), (Bytes{'k', 0, 0}));
        if (text.size() > 1000) {
            // The long text must compress to more than 256 bytes, so the round trip covers
            // compressed output past that size.
            EXPECT_GT(written[0].size(), 256u + 3);
        }

        TPNGObject reread;
        EXPECT_EQ(ReadChunk<TChunkzTXt>(reread, "zTXt", written[0]).Text, text);
    }
}

TEST(CompressedTextChunkTest, EmptyTextIsWrittenAsOneSpace)
{
    TPNGObject image;
    auto& chunk = ReadChunk<TChunkzTXt>(image, "zTXt", CompressedText("k", "old"));
    chunk.Text.clear();
    const std::vector<Bytes> written = WrittenChunks(image, "zTXt");
    // Writing changes the chunk itself: the empty text becomes one space, and that space is what
    // is read back.
    EXPECT_EQ(chunk.Text, " ");
    ASSERT_EQ(written.size(), 1u);
    TPNGObject reread;
    EXPECT_EQ(ReadChunk<TChunkzTXt>(reread, "zTXt", written[0]).Text, " ");
}

// The zlib header records the level class: fastest for 1, strongest for 9.
TEST(CompressedTextChunkTest, TextIsCompressedAtTheImageLevel)
{
    // Byte 4 is the zlib FLG byte, after 'k', the zero, the method and the CMF byte. 0x01 carries
    // level class 0 and 0xDA level class 3, each with a valid header check.
    for (auto [level, flagByte] : {std::pair{1, 0x01}, std::pair{9, 0xDA}}) {
        TPNGObject image;
        ReadChunk<TChunkzTXt>(image, "zTXt", CompressedText("k", "text"));
        // DeflateLevel is set after reading and still governs the write.
        image.DeflateLevel = static_cast<uint8_t>(level);
        const std::vector<Bytes> written = WrittenChunks(image, "zTXt");
        ASSERT_EQ(written.size(), 1u);
        EXPECT_EQ(written[0][4], flagByte) << "level " << level;
    }
}

TEST(TextChunkCopyTest, ImageCopyKeepsTheTexts)
{
    TPNGObject source;
    ReadBytes(source, OnePixelWith({{"tEXt", ToBytes("Title\0abc"s)},
                                    {"zTXt", CompressedText("Comment", "long story")}}));
    TPNGObject copy;
    copy.CopyFrom(&source);
    // tEXt bodies are compared as written, while zTXt is compared by its decompressed fields.
    EXPECT_EQ(WrittenChunks(copy, "tEXt"), WrittenChunks(source, "tEXt"));
    auto* text = copy.ChunkList().FindChunk<TChunkzTXt>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->Keyword, "Comment");
    EXPECT_EQ(text->Text, "long story");
}

TEST(TextChunkCopyTest, SourceOfAnotherClassIsRefused)
{
    TPNGObject image;
    TChunktEXt text(image);
    text.Keyword = "kept";
    TChunktIME time(image);
    // Copying between tEXt and tIME throws EPngError in both directions, and the text chunk's
    // keyword stays as it was.
    EXPECT_THROW(text.CopyFrom(time), EPngError);
    EXPECT_THROW(time.CopyFrom(text), EPngError);
    EXPECT_EQ(text.Keyword, "kept");

    TChunkzTXt compressed(image);
    compressed.CopyFrom(text);  // a compressed text chunk is a text chunk
    EXPECT_EQ(compressed.Keyword, "kept");
}

}  // namespace
}  // namespace draxl::test
