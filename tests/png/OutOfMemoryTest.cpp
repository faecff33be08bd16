// A shortage of memory anywhere in reading, writing, copying or converting an
// image raises EOutOfMemory, leaks nothing and leaves the image usable. Each
// operation runs once for every memory request it makes, with that request
// failing.
#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>

#include "FailingAllocator.h"
#include "platform/BlitSupport.h"
#include "platform/gdi/GdiScope.h"
#include "support/ImageHelpers.h"

namespace draxl::test {
namespace {

// A 4x3 image of 8-bit palette indices (colour type 3) that also carries a gamma chunk, three
// palette entries, alpha for the first two of them, a plain text, a compressed text and a private
// chunk. Reading, copying and writing it therefore allocate for each of these kinds. Its 15 data
// bytes are three rows, each made of a filter byte and four indices.
Bytes WithTextAndPalette()
{
    // A zTXt body is the keyword, a zero separator and compression method 0, then the zlib stream.
    // The 300 compressed bytes must be inflated again when the file is read.
    Bytes compressed = {'z', 0, 0};
    const Bytes text = ZlibCompress(Bytes(300, 'x'));
    compressed.insert(compressed.end(), text.begin(), text.end());
    return PngBuilder()
        .Signature()
        .Ihdr(4, 3, 8, 3)
        .Chunk("gAMA", BigEndian32(50000))
        .Chunk("PLTE", {1, 2, 3, 4, 5, 6, 7, 8, 9})
        .Chunk("tRNS", {255, 0})
        .Chunk("tEXt", {'k', 0, 'v'})
        .Chunk("zTXt", compressed)
        .Chunk("prVt", {1, 2})
        .Idat({0, 0, 1, 2, 1, 0, 2, 1, 0, 0, 0, 1, 1, 2, 2})
        .Iend()
        .Data();
}

Bytes Wide16BitWithAlpha()
{
    // Colour type 6 at 16 bits takes 8 bytes a pixel, so each of the two rows is 1 + 3 × 8 = 25
    // bytes, 50 in all.
    return MakePng(3, 2, 16, 6, Bytes(2 * (1 + 3 * 8), 0x5A));
}

// One operation under test. The image and the stream it gets are built afresh for every request
// that is made to fail.
struct Scenario {
    const char* what;
    Bytes prepared;  // read into the image first, without failures
    // Runs with one memory request failing; the stream is made beforehand.
    std::function<void(TPNGObject& image, TMemoryStream& stream)> act;
    Bytes streamed = {};  // what the stream holds
};

// After a failure the image can still be written, copied and read again.
void ExpectUsable(TPNGObject& image)
{
    EXPECT_NO_THROW(WriteBytes(image));
    TPNGObject copy;
    EXPECT_NO_THROW(copy.CopyFrom(&image));
    EXPECT_NO_THROW(ReadBytes(image, WithTextAndPalette()));
}

// Returns how many requests the operation makes.
int64_t FailEachRequestInTurn(const Scenario& scenario)
{
    // Request 0 fails the first allocation, request 1 the second, and so on. The loop ends at the
    // first run in which StopFailingAllocations reports that nothing was failed, and that index is
    // returned.
    for (int64_t request = 0;; ++request) {
        // Taken before the image exists, so every GDI object the image makes must be gone once its
        // block closes.
        const int liveObjects = GdiLiveObjectCount();
        bool failed = false;
        {
            // The preparing read and the stream are made before failures are switched on, so only
            // the operation's own requests are counted.
            TPNGObject image;
            if (!scenario.prepared.empty()) ReadBytes(image, scenario.prepared);
            TMemoryStream stream(scenario.streamed);
            FailAllocationAfter(request);
            try {
                scenario.act(image, stream);
                // Finishing without an exception is allowed here; whether a request was failed on
                // this run decides only whether the loop goes on.
                failed = StopFailingAllocations();
            } catch (const EOutOfMemory&) {
                failed = StopFailingAllocations();
            } catch (const std::exception& error) {
                failed = StopFailingAllocations();
                ADD_FAILURE() << scenario.what << ", request " << request << ": "
                              << typeid(error).name() << " \"" << error.what() << "\"";
            }
            // Checked while the image is still alive, on whatever state the failed request left it
            // in.
            ExpectUsable(image);
        }
        // Compared after the block, once the image and stream destructors have run.
        EXPECT_EQ(GdiLiveObjectCount(), liveObjects) << scenario.what << ", request " << request;
        if (!failed) return request;
    }
}

void Read(TPNGObject& image, TMemoryStream& stream)
{
    image.ReadFromStream(stream);
}

void Write(TPNGObject& image, TMemoryStream& stream)
{
    image.WriteToStream(stream);
}

TEST(OutOfMemory, EveryShortageRaisesTheOutOfMemoryErrorAndLeaksNothing)
{
    if (!CanFailAllocations()) GTEST_SKIP() << "operator new is not this program's own here";
    TPNGObject source;
    ReadBytes(source, WithTextAndPalette());
    // An 8-bit section with a two-colour table for the bitmap scenario, and a 6x4 32-bit target
    // that the canvas draws into. All are made before any failure is switched on.
    Selected bitmap(MakeSection(3, 2, 8, true, {RGB(1, 2, 3), RGB(4, 5, 6)}));
    Selected target(MakeSection(6, 4, 32));
    TCanvas canvas;
    canvas.SetHandle(target.Dc());

    // Each entry holds a label, the file read beforehand (empty for none), the operation and the
    // stream's bytes. "read again" reads over an image that already holds the palette file, so old
    // chunks are released while new ones are made.
    const Scenario scenarios[] = {
        {"read", {}, Read, WithTextAndPalette()},
        {"read again 16-bit", WithTextAndPalette(), Read, Wide16BitWithAlpha()},
        {"write with every filter", WithTextAndPalette(),
         [](TPNGObject& image, TMemoryStream& stream) {
             image.FilterSet = pfNone | pfSub | pfUp | pfAverage | pfPaeth;
             Write(image, stream);
         }},
        {"write interlaced 16-bit", Wide16BitWithAlpha(),
         [](TPNGObject& image, TMemoryStream& stream) {
             image.InterlaceMode = 1;
             Write(image, stream);
         }},
        {"copy", {}, [&](TPNGObject& image, TMemoryStream&) { image.CopyFrom(&source); }},
        {"resize", WithTextAndPalette(),
         [](TPNGObject& image, TMemoryStream&) { image.ChangeSize(9, 7); }},
        {"through the clipboard", WithTextAndPalette(),
         [](TPNGObject& image, TMemoryStream&) {
             TBitmap held;  // takes the clipboard's copy, freed however reading ends
             TClipboardFormat format = 0;
             THandle data = 0;
             HPALETTE palette = nullptr;
             // If this throws, no handle was handed out, and neither holder below has anything to
             // free.
             image.WriteClipboardFormat(format, data, palette);
             held.SetHandle(reinterpret_cast<HBITMAP>(data));
             ScopedPalette heldPalette(palette);
             image.ReadClipboardFormat(format, data, palette);
         }},
        {"draw keyed", WithTextAndPalette(),
         [&](TPNGObject& image, TMemoryStream&) {
             image.Paint(canvas, TRect{0, 0, 6, 4});
         }},
        {"draw blended", Wide16BitWithAlpha(),
         [&](TPNGObject& image, TMemoryStream&) {
             try {
                 image.Paint(canvas, TRect{0, 0, 6, 4});
             } catch (const EPNGOutMemory&) {  // the blended path's own kind
             }
         }},
        {"convert a bitmap",
         {},
         [&](TPNGObject& image, TMemoryStream&) {
             image.CopyFromBitmapHandle(bitmap.Bitmap(), true, RGB(4, 5, 6));
         }},
    };
    for (const Scenario& scenario : scenarios) {
        // A count of zero would mean the operation never allocated, so none of its failure paths
        // was exercised.
        EXPECT_GT(FailEachRequestInTurn(scenario), 0) << scenario.what;
    }
}

}  // namespace
}  // namespace draxl::test
