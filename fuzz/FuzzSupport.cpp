/*
 * Shared by the fuzz exercises: Steering turns the bytes after the PNG file into values, ReadImage
 * splits the input into the part the reader took and those bytes, and Require, WritesAndReadsBack
 * and GdiBalance turn a bad outcome into a Finding, while the library's own errors stay answers.
 */
#include "FuzzSupport.h"

#include <algorithm>
#include <vector>

namespace draxl::fuzz {

int32_t Steering::Int32()
{
    uint32_t value = 0;
    // Big-endian: bytes 01 02 03 04 give 0x01020304; with no bytes left every Byte is 0, so the
    // value is 0.
    for (int i = 0; i < 4; ++i) value = value << 8 | Byte();
    return static_cast<int32_t>(value);
}

int32_t Steering::Between(int32_t low, int32_t high)
{
    // Worked in 64 bits so the full range from -2^31 to 2^31-1 gives a span of 2^32 without
    // overflow; Between(1, 64) with no bytes left returns 1.
    const auto span = static_cast<uint64_t>(int64_t{high} - low) + 1;
    return static_cast<int32_t>(low + static_cast<int64_t>(static_cast<uint32_t>(Int32()) % span));
}

bool ReadImage(TPNGObject& image, Input input, uint64_t maxPlaneBytes, Input& rest)
{
    image.MaxPlaneBytes = maxPlaneBytes;
    TMemoryStream stream(std::vector<uint8_t>(input.begin(), input.end()));
    bool complete = true;
    try {
        image.ReadFromStream(stream);
    } catch (const Exception&) {
        complete = false;
    }
    // Clamped so that subspan stays within the input whatever position the stream reports.
    const auto stop = static_cast<size_t>(std::clamp<int64_t>(stream.Position(), 0, input.size()));
    rest = input.subspan(stop);
    return complete;
}

void Require(bool condition, const std::string& what)
{
    if (!condition) throw Finding(what);
}

bool WritesAndReadsBack(TPNGObject& image, TPNGObject& again)
{
    if (image.IsEmpty()) return false;  // the signature alone, no PNG file
    TMemoryStream written;
    try {
        image.WriteToStream(written);
    } catch (const Exception&) {
        return false;
    }
    // Writing leaves the position at the end; reading back must start from the first byte.
    written.SetPosition(0);
    try {
        again.ReadFromStream(written);
    } catch (const Exception& error) {
        throw Finding(std::string("a written image does not read back: ") + error.what());
    }
    return true;
}

void GdiBalance::Check() const
{
    const int live = GdiLiveObjectCount();
    Require(live == start_, "GDI objects: " + std::to_string(start_) + " before, " +
                                std::to_string(live) + " after");
}

}  // namespace draxl::fuzz
