// libFuzzer target: arbitrary bytes read as a PNG file. Whatever reads is
// written again and must read back, so the writer sees every image the
// reader accepts. A rewritten file that does not read, any exception outside
// the library's error kinds, a crash, leak or sanitizer report is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "png/ByteOrder.h"
#include "png/png.h"

namespace {

// Images above this many pixels are skipped to keep the planes within the
// fuzzer's memory limit; the library itself takes them lazily.
constexpr uint64_t kMaxPixels = 64ull << 20;

bool ClaimsHugeImage(const uint8_t* data, size_t size)
{
    if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0) return false;
    const uint64_t width = draxl::LoadBigEndian32(data + 16);
    const uint64_t height = draxl::LoadBigEndian32(data + 20);
    return width * height > kMaxPixels;
}

bool Read(draxl::TPNGObject& image, std::vector<uint8_t> bytes)
{
    draxl::TMemoryStream stream(std::move(bytes));
    try {
        image.ReadFromStream(stream);
        return true;
    } catch (const draxl::Exception&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (ClaimsHugeImage(data, size)) return 0;
    draxl::TPNGObject image;
    if (!Read(image, std::vector<uint8_t>(data, data + size))) return 0;

    draxl::TMemoryStream written;
    try {
        image.WriteToStream(written);
    } catch (const draxl::Exception&) {
        return 0;
    }
    // What the library wrote it must read again.
    draxl::TPNGObject again;
    draxl::TMemoryStream back(written.Bytes());
    try {
        again.ReadFromStream(back);
    } catch (const draxl::Exception& error) {
        std::fprintf(stderr, "rewritten image does not read back: %s\n", error.what());
        std::abort();
    }
    return 0;
}
