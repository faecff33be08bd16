#include "png/chunks/TextChunks.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "png/PngObject.h"
#include "png/codec/ByteOrder.h"
#include "png/codec/Zlib.h"

namespace draxl {

DRAXL_DEFINE_CHUNK_CLASS(TChunktEXt, "tEXt")
DRAXL_DEFINE_CHUNK_CLASS(TChunkzTXt, "zTXt")
DRAXL_DEFINE_CHUNK_CLASS(TChunktIME, "tIME")
DRAXL_DEFINE_CHUNK_CLASS(TChunkpHYs, "pHYs")

namespace {

// A chunk copies only from its own class (a zTXt chunk counts as a text
// chunk); anything else would leave fields half-defined.
template <class C>
const C& SourceOf(const TChunk& target, const TChunk& source)
{
    auto* typed = dynamic_cast<const C*>(&source);
    if (typed == nullptr) target.Owner().ReportFailure<EPngError>(PngMessage::ChunksNotCompatible);
    return *typed;
}

// Keyword, a zero byte, then the rest; the body size must fit a chunk.
void ResizeForKeyword(TChunk& chunk, const std::string& keyword, size_t restSize)
{
    const size_t size = keyword.size() + 1 + restSize;
    if (size > INT32_MAX) throw EOutOfMemory();
    chunk.ResizeBody(static_cast<int32_t>(size));
    std::memset(chunk.Body(), 0, size);
    std::memcpy(chunk.Body(), keyword.data(), keyword.size());
}

}  // namespace

void TChunktEXt::CopyFrom(const TChunk& source)
{
    const auto& text = SourceOf<TChunktEXt>(*this, source);
    Keyword = text.Keyword;
    Text = text.Text;
}

// The keyword ends at the first zero byte, or takes the whole body.
bool TChunktEXt::ReadBody(TStream& stream, const ChunkKind& kind, int32_t length)
{
    const bool result = TChunk::ReadBody(stream, kind, length);
    if (!result || length < 3) return result;
    const char* body = reinterpret_cast<const char*>(Body());
    const char* end = body + length;
    const char* separator = std::find(body, end, '\0');
    Keyword.assign(body, separator);
    Text.assign(separator == end ? end : separator + 1, end);
    return result;
}

bool TChunktEXt::WriteChunk(TStream& stream)
{
    ResizeForKeyword(*this, Keyword, Text.size());
    std::memcpy(Body() + Keyword.size() + 1, Text.data(), Text.size());
    return TChunk::WriteChunk(stream);
}

// Text holds only what the compressed stream yields: a body without one, a
// method other than 0 or a stream that fails to inflate leaves it empty.
bool TChunkzTXt::ReadBody(TStream& stream, const ChunkKind& kind, int32_t length)
{
    const bool result = TChunktEXt::ReadBody(stream, kind, length);
    if (!result || length < 3) return result;
    Text.clear();
    keptCompressed_ = false;
    const size_t compressedAt = Keyword.size() + 2;
    if (compressedAt > static_cast<size_t>(length) || Body()[Keyword.size() + 1] != 0)
        return result;
    // Texts are metadata: one that inflates beyond these bounds, of its own
    // or of all texts of the image together, is treated as broken rather
    // than allowed to take the machine's memory.
    constexpr size_t kMaxTextBytes = size_t{64} << 20;
    constexpr size_t kMaxImageTextBytes = size_t{128} << 20;
    const size_t spent = std::min(Owner().InflatedTextBytes(), kMaxImageTextBytes);
    const size_t room = std::min(kMaxTextBytes, kMaxImageTextBytes - spent);
    std::vector<uint8_t> text;
    const InflateResult inflated =
        InflateBuffer(Body() + compressedAt, length - compressedAt, text, room);
    Owner().AddInflatedTextBytes(text.size());
    if (inflated == InflateResult::Done) Text.assign(text.begin(), text.end());
    // A text beyond the bounds may well be sound: it is kept as it came.
    keptCompressed_ = inflated == InflateResult::TooLarge;
    return result;
}

void TChunkzTXt::CopyFrom(const TChunk& source)
{
    TChunktEXt::CopyFrom(source);
    const auto* text = dynamic_cast<const TChunkzTXt*>(&source);
    keptCompressed_ = text != nullptr && text->keptCompressed_;
    if (keptCompressed_) TChunk::CopyFrom(source);
}

bool TChunkzTXt::BodyStartsWithKeyword() const
{
    const size_t size = static_cast<size_t>(BodySize());
    return size >= Keyword.size() + 2 && Body()[Keyword.size()] == 0 &&
           std::memcmp(Body(), Keyword.data(), Keyword.size()) == 0;
}

// A text that cannot be compressed leaves the chunk out of the file. A kept
// compressed text goes back as read, under the chunk's keyword, unless a
// text was set since.
bool TChunkzTXt::WriteChunk(TStream& stream)
{
    if (keptCompressed_ && Text.empty()) {
        if (!BodyStartsWithKeyword()) {
            const auto* old = reinterpret_cast<const char*>(Body());
            const size_t oldKeyword = std::find(old, old + BodySize(), '\0') - old;
            const std::vector<uint8_t> rest(Body() + std::min<size_t>(oldKeyword + 1, BodySize()),
                                            Body() + BodySize());
            ResizeForKeyword(*this, Keyword, rest.size());
            std::memcpy(Body() + Keyword.size() + 1, rest.data(), rest.size());
        }
        return TChunk::WriteChunk(stream);
    }
    keptCompressed_ = false;
    if (Text.empty()) Text.assign(1, ' ');  // assign: g++ 12 at -O3 warns falsely on = " "
    std::vector<uint8_t> compressed;
    if (!DeflateBuffer(reinterpret_cast<const uint8_t*>(Text.data()), Text.size(),
                       Owner().DeflateLevel, compressed))
        return false;
    ResizeForKeyword(*this, Keyword, 1 + compressed.size());
    std::memcpy(Body() + Keyword.size() + 2, compressed.data(), compressed.size());
    return TChunk::WriteChunk(stream);
}

void TChunktIME::CopyFrom(const TChunk& source)
{
    const auto& time = SourceOf<TChunktIME>(*this, source);
    Year = time.Year;
    Month = time.Month;
    Day = time.Day;
    Hour = time.Hour;
    Minute = time.Minute;
    Second = time.Second;
}

// A body of another length keeps the fields as they were.
bool TChunktIME::ReadBody(TStream& stream, const ChunkKind& kind, int32_t length)
{
    const bool result = TChunk::ReadBody(stream, kind, length);
    if (!result || length != 7) return result;
    const uint8_t* body = Body();
    Year = LoadBigEndian16(body);
    Month = body[2];
    Day = body[3];
    Hour = body[4];
    Minute = body[5];
    Second = body[6];
    return result;
}

bool TChunktIME::WriteChunk(TStream& stream)
{
    ResizeBody(7);
    uint8_t* body = Body();
    body[0] = static_cast<uint8_t>(Year >> 8);
    body[1] = static_cast<uint8_t>(Year);
    body[2] = Month;
    body[3] = Day;
    body[4] = Hour;
    body[5] = Minute;
    body[6] = Second;
    return TChunk::WriteChunk(stream);
}

void TChunkpHYs::CopyFrom(const TChunk& source)
{
    const auto& size = SourceOf<TChunkpHYs>(*this, source);
    PixelsPerUnitX = size.PixelsPerUnitX;
    PixelsPerUnitY = size.PixelsPerUnitY;
    UnitSpecifier = size.UnitSpecifier;
}

// A body of another length keeps the fields as they were.
bool TChunkpHYs::ReadBody(TStream& stream, const ChunkKind& kind, int32_t length)
{
    const bool result = TChunk::ReadBody(stream, kind, length);
    if (!result || length != 9) return result;
    PixelsPerUnitX = LoadBigEndian32(Body());
    PixelsPerUnitY = LoadBigEndian32(Body() + 4);
    UnitSpecifier = Body()[8];
    return result;
}

bool TChunkpHYs::WriteChunk(TStream& stream)
{
    ResizeBody(9);
    StoreBigEndian32(Body(), PixelsPerUnitX);
    StoreBigEndian32(Body() + 4, PixelsPerUnitY);
    Body()[8] = UnitSpecifier;
    return TChunk::WriteChunk(stream);
}

}  // namespace draxl
