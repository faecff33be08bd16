// The window's document without the window: steps, the alpha rule, jobs in
// two phases, the clipboard and whether there is something to save.
#include <gtest/gtest.h>

#include "app/session/ImageSession.h"
#include "app/tool/ToolTestFiles.h"
#include "png/FailingAllocator.h"
#include "png/png.h"
#include "support/PngBuilder.h"

namespace draxl::test {
namespace {

struct Rgba {
    uint8_t red, green, blue, alpha;
    bool operator==(const Rgba&) const = default;
};

void PrintTo(const Rgba& p, std::ostream* out)
{
    *out << "rgba(" << int(p.red) << ", " << int(p.green) << ", " << int(p.blue) << ", "
         << int(p.alpha) << ")";
}

// Alpha rises along the row, so a threshold hides a leading run of it.
const std::vector<uint8_t> kAlphas{0, 1, 127, 128, 254, 255};
constexpr Rgba kColour{200, 100, 50, 255};

Bytes RampPng()
{
    Bytes scanline{0};
    for (uint8_t alpha : kAlphas)
        scanline.insert(scanline.end(), {kColour.red, kColour.green, kColour.blue, alpha});
    return MakePng(uint32_t(kAlphas.size()), 1, 8, 6, scanline);
}

// The ramp with its first hidden pixels black; alpha kept or all 255.
std::vector<Rgba> Blackened(int hidden, bool alphaKept)
{
    std::vector<Rgba> row;
    for (size_t i = 0; i < kAlphas.size(); ++i) {
        Rgba pixel = int(i) < hidden ? Rgba{0, 0, 0, kAlphas[i]}
                                     : Rgba{kColour.red, kColour.green, kColour.blue, kAlphas[i]};
        if (!alphaKept) pixel.alpha = 255;
        row.push_back(pixel);
    }
    return row;
}

std::vector<Rgba> RowOf(const TPNGObject& image)
{
    std::vector<Rgba> row;
    const uint8_t* alpha = image.AlphaRow(0);
    for (int32_t x = 0; x < image.Width(); ++x) {
        const COLORREF colour = image.ReadPixel(x, 0);
        row.push_back({GetRValue(colour), GetGValue(colour), GetBValue(colour),
                       alpha != nullptr ? alpha[x] : uint8_t{255}});
    }
    return row;
}

class ImageSessionTest : public ::testing::Test {
protected:
    ImageSessionTest() { WriteFile(ramp_, RampPng()); }

    std::string Write(const std::string& name, const Bytes& bytes) const
    {
        WriteFile(folder_ / name, bytes);
        return folder_ / name;
    }
    std::string PathOf(const std::string& name) const { return folder_ / name; }

    // Runs a job as the window's worker does: its error ends it as failed.
    static bool Run(TImageSession& session, TImageSession::Job job)
    {
        EXPECT_TRUE(session.Busy());
        bool succeeded = true;
        try {
            job.run();
        } catch (const std::exception&) {
            succeeded = false;
        }
        session.EndJob(succeeded);
        return succeeded;
    }
    bool Open(const std::string& fileName) { return Run(session_, session_.BeginOpen(fileName)); }
    void Step(TImageSession::Request request)
    {
        ASSERT_NE(request, TImageSession::Request::Ignored);
        ASSERT_TRUE(session_.RunPendingStep().has_value());
    }

    TempFolder folder_;
    std::string ramp_ = folder_ / "ramp.png";
    TImageSession session_;
};

TEST_F(ImageSessionTest, BeforeAnImageRequestsOnlySetWhatTheFirstOpenUses)
{
    using Request = TImageSession::Request;
    EXPECT_EQ(session_.ChangeThreshold(300), Request::Ignored);
    EXPECT_EQ(session_.ReleaseThreshold(), Request::Ignored);
    EXPECT_EQ(session_.ChangeCleanup({.fill = HiddenFill::Clear}), Request::Ignored);
    EXPECT_FALSE(session_.RunPendingStep().has_value());
    EXPECT_EQ(session_.Threshold(), 255);
    EXPECT_FALSE(session_.Modified());

    ASSERT_TRUE(Open(ramp_));
    std::vector<Rgba> cleared = Blackened(5, true);
    for (int i = 0; i < 5; ++i) cleared[size_t(i)].alpha = 0;
    EXPECT_EQ(RowOf(session_.Working()), cleared);
    EXPECT_EQ(RowOf(session_.Source()), Blackened(0, true));
    EXPECT_EQ(session_.LastResult().hiddenPixels, 5u);
    EXPECT_TRUE(session_.SaveKeepsAlpha());
    EXPECT_FALSE(session_.Modified());
    EXPECT_EQ(session_.FileName(), ramp_);
    ASSERT_TRUE(session_.Counts().has_value());
    EXPECT_EQ((*session_.Counts())[128], 1u);
}

// Only the newest request counts, with the alpha rule of the last of them.
TEST_F(ImageSessionTest, RequestsMergeIntoOneStepAtTheNewestThreshold)
{
    using Request = TImageSession::Request;
    ASSERT_TRUE(Open(ramp_));
    EXPECT_EQ(session_.ChangeThreshold(1), Request::Queued);
    EXPECT_EQ(session_.ReleaseThreshold(), Request::Merged);
    EXPECT_EQ(session_.ChangeThreshold(128), Request::Merged);
    EXPECT_EQ(RowOf(session_.Working()), Blackened(0, true));  // nothing ran yet

    const std::optional<TImageSession::StepDone> done = session_.RunPendingStep();
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->threshold, 128);
    EXPECT_FALSE(done->alphaKept);
    EXPECT_EQ(done->result.hiddenPixels, 3u);
    EXPECT_EQ(RowOf(session_.Working()), Blackened(3, false));
    EXPECT_EQ(session_.Working().AlphaRow(0), nullptr);
    EXPECT_FALSE(session_.SaveKeepsAlpha());
    EXPECT_FALSE(session_.RunPendingStep().has_value());

    EXPECT_EQ(session_.ReleaseThreshold(), Request::Queued);
    ASSERT_TRUE(session_.RunPendingStep().has_value());
    EXPECT_EQ(RowOf(session_.Working()), Blackened(3, true));
    EXPECT_TRUE(session_.SaveKeepsAlpha());
}

// The keyboard reaches what a mouse release gives, and back, with the
// threshold as it stands; the rule's later requests still override it.
TEST_F(ImageSessionTest, KeepAlphaSetsWhatSaveWritesAtTheSameThreshold)
{
    using Request = TImageSession::Request;
    EXPECT_EQ(session_.KeepAlpha(false), Request::Ignored);
    ASSERT_TRUE(Open(ramp_));
    Step(session_.ChangeThreshold(128));
    Step(session_.KeepAlpha(true));
    EXPECT_TRUE(session_.SaveKeepsAlpha());
    EXPECT_EQ(RowOf(session_.Working()), Blackened(3, true));
    Step(session_.KeepAlpha(false));
    EXPECT_FALSE(session_.SaveKeepsAlpha());
    EXPECT_EQ(RowOf(session_.Working()), Blackened(3, false));

    EXPECT_EQ(session_.KeepAlpha(true), Request::Queued);
    EXPECT_EQ(session_.ChangeThreshold(1), Request::Merged);  // the newest request wins
    ASSERT_TRUE(session_.RunPendingStep().has_value());
    EXPECT_FALSE(session_.SaveKeepsAlpha());
    EXPECT_EQ(RowOf(session_.Working()), Blackened(1, false));
}

TEST_F(ImageSessionTest, ThresholdAppliesOnlyToImagesWithAlpha)
{
    EXPECT_FALSE(session_.ThresholdApplies());
    ASSERT_TRUE(Open(ramp_));
    EXPECT_TRUE(session_.ThresholdApplies());
    ASSERT_TRUE(Open(Write("rgb.png", MakePng(1, 1, 8, 2, {0, 9, 9, 9}))));
    EXPECT_FALSE(session_.ThresholdApplies());
}

// Another clean-up is no change of the threshold: it keeps the rule of the
// last step, or of the step still pending.
TEST_F(ImageSessionTest, CleanupChangeKeepsTheAlphaRule)
{
    struct Case {
        const char* name;
        bool released;  // the last step was a mouse release
        bool pending;   // and it has not run yet
    };
    for (const Case& c :
         {Case{"keyboard", false, false}, Case{"mouse", true, false},
          Case{"keyboard, pending", false, true}, Case{"mouse, pending", true, true}}) {
        SCOPED_TRACE(c.name);
        TImageSession session;
        ASSERT_TRUE(Run(session, session.BeginOpen(ramp_)));
        session.ChangeThreshold(128);
        if (c.released) session.ReleaseThreshold();
        if (!c.pending) {
            ASSERT_TRUE(session.RunPendingStep().has_value());
        }
        EXPECT_EQ(session.ChangeCleanup({.fill = HiddenFill::Clear}),
                  c.pending ? TImageSession::Request::Merged : TImageSession::Request::Queued);
        ASSERT_TRUE(session.RunPendingStep().has_value());
        EXPECT_EQ(session.SaveKeepsAlpha(), c.released);
        EXPECT_EQ(RowOf(session.Working())[0], (Rgba{0, 0, 0, uint8_t(c.released ? 0 : 255)}));
    }
}

// Whichever memory request of a step fails, nothing half made is left to show
// or save, the image as opened stays, and the next step works.
TEST_F(ImageSessionTest, StepThatRunsOutOfMemoryLeavesNoHalfMadeImage)
{
    if (!CanFailAllocations()) GTEST_SKIP() << "a memory checker owns operator new";
    for (bool bleed : {false, true}) {
        SCOPED_TRACE(bleed ? "bleed, alpha kept" : "blacken, opaque");
        TImageSession session;
        session.ChangeCleanup({.fill = bleed ? HiddenFill::Bleed : HiddenFill::Blacken});
        ASSERT_TRUE(Run(session, session.BeginOpen(ramp_)));
        const std::vector<Rgba> expected = RowOf(session.Working());  // threshold 0: nothing hidden
        bool failed = true;
        for (int64_t request = 0; failed; ++request) {
            ASSERT_NE(session.ChangeThreshold(128), TImageSession::Request::Ignored);
            if (bleed) session.ReleaseThreshold();
            FailAllocationAfter(request);
            bool raised = false;
            try {
                session.RunPendingStep();
            } catch (const std::exception&) {
                raised = true;
            }
            failed = StopFailingAllocations();
            if (!raised) continue;
            EXPECT_TRUE(failed) << request;
            EXPECT_TRUE(session.Working().IsEmpty()) << request;
            EXPECT_EQ(RowOf(session.Source()), Blackened(0, true)) << request;
            ASSERT_EQ(session.ChangeThreshold(0), TImageSession::Request::Queued);
            session.ReleaseThreshold();
            ASSERT_TRUE(session.RunPendingStep().has_value());
            EXPECT_EQ(RowOf(session.Working()), expected) << request;
        }
    }
}

TEST_F(ImageSessionTest, JobHoldsTheImagesUntilItEnds)
{
    ASSERT_TRUE(Open(ramp_));
    const std::string other = Write("other.png", MakePng(1, 1, 8, 6, {0, 9, 9, 9, 9}));
    TImageSession::Job job = session_.BeginOpen(other);
    EXPECT_TRUE(session_.Busy());
    EXPECT_EQ(session_.ChangeThreshold(128), TImageSession::Request::Ignored);
    EXPECT_EQ(session_.ChangeCleanup({.binaryAlpha = true}), TImageSession::Request::Ignored);
    job.run();
    EXPECT_EQ(RowOf(session_.Source()), Blackened(0, true));  // not taken yet
    session_.EndJob(true);
    EXPECT_FALSE(session_.Busy());
    EXPECT_EQ(RowOf(session_.Source()), (std::vector<Rgba>{{9, 9, 9, 9}}));
    // The open was made with the threshold of its start.
    EXPECT_EQ(RowOf(session_.Working()), (std::vector<Rgba>{{9, 9, 9, 9}}));
    EXPECT_EQ(session_.Threshold(), 128);
}

TEST_F(ImageSessionTest, FailedOpenLeavesTheSessionAsItWas)
{
    ASSERT_TRUE(Open(ramp_));
    Step(session_.ChangeThreshold(128));
    Bytes damaged = RampPng();
    damaged.resize(damaged.size() - 20);  // cut inside the image data
    for (const std::string& file :
         {Write("junk.png", Bytes{'n', 'o', 't'}), Write("cut.png", damaged), PathOf("gone.png")}) {
        SCOPED_TRACE(file);
        EXPECT_FALSE(Open(file));
        EXPECT_FALSE(session_.Busy());
        EXPECT_EQ(RowOf(session_.Source()), Blackened(0, true));
        EXPECT_EQ(RowOf(session_.Working()), Blackened(3, false));
        EXPECT_FALSE(session_.SaveKeepsAlpha());
        EXPECT_TRUE(session_.Modified());
        EXPECT_EQ(session_.FileName(), ramp_);
    }
    Step(session_.ReleaseThreshold());  // still usable
    EXPECT_EQ(RowOf(session_.Working()), Blackened(3, true));
}

// An open tells what the window shows after it: the chunks dropped to keep
// the file valid, or, when it fails, that the file ended early.
TEST_F(ImageSessionTest, EndOfAnOpenCarriesItsNotesOrWhatReadingMet)
{
    const Bytes gamma{0, 0, 0xb1, 0x8f};
    const std::string twoGammas = Write("gamma.png", PngBuilder()
                                                         .Signature()
                                                         .Ihdr(1, 1, 8, 6)
                                                         .Chunk("gAMA", gamma)
                                                         .Chunk("gAMA", gamma)
                                                         .Idat({0, 1, 2, 3, 4})
                                                         .Iend()
                                                         .Data());
    session_.BeginOpen(twoGammas).run();
    const TImageSession::JobEnd opened = session_.EndJob(true);
    ASSERT_EQ(opened.notes.size(), 1u);
    EXPECT_NE(opened.notes[0].find("gAMA"), std::string::npos) << opened.notes[0];

    Bytes cut = RampPng();
    cut.resize(cut.size() - 20);
    TImageSession::Job job = session_.BeginOpen(Write("cut.png", cut));
    EXPECT_ANY_THROW(job.run());
    const TImageSession::JobEnd failed = session_.EndJob(false);
    EXPECT_TRUE(failed.notes.empty());
    EXPECT_TRUE(failed.source.endReached);
}

// Save writes the working image as the newest request makes it, with or
// without the alpha as the rule says.
TEST_F(ImageSessionTest, SaveWritesWhatThePendingStepMakes)
{
    ASSERT_TRUE(Open(ramp_));
    for (bool released : {false, true}) {
        session_.ChangeThreshold(128);
        if (released) session_.ReleaseThreshold();
        const std::string saved = PathOf(released ? "rgba.png" : "rgb.png");
        ASSERT_TRUE(Run(session_, session_.BeginSave(saved)));
        TPNGObject image;
        image.ReadFromFile(saved);
        EXPECT_EQ(image.HeaderChunk().ColorType, released ? 6 : 2);
        EXPECT_EQ(RowOf(image), Blackened(3, released));
        EXPECT_EQ(session_.FileName(), saved);
    }
}

TEST_F(ImageSessionTest, SaveOptimisedReportsItsStepsAndWritesSavesPixels)
{
    ASSERT_TRUE(Open(ramp_));
    session_.ChangeThreshold(128);
    int32_t lastDone = -1, lastTotal = 0;
    const std::string saved = PathOf("optimised.png");
    ASSERT_TRUE(
        Run(session_, session_.BeginSaveOptimised(saved, {}, [&](int32_t done, int32_t total) {
            lastDone = done;
            lastTotal = total;
        })));
    EXPECT_GT(lastTotal, 0);
    EXPECT_EQ(lastDone, lastTotal);
    TPNGObject image;
    image.ReadFromFile(saved);
    EXPECT_EQ(RowOf(image), Blackened(3, false));
    EXPECT_FALSE(session_.Modified());
}

// A private chunk that is not safe to copy describes the image as opened: a
// save of other pixels leaves it out and says so once it succeeds.
TEST_F(ImageSessionTest, SaveOfAChangedImageLeavesOutChunksThatDescribeTheOldOne)
{
    const Bytes ramp = RampPng();
    const Bytes prVT = PngBuilder().Chunk("prVT", {1, 2, 3}).Data();
    Bytes withPrivate(ramp.begin(), ramp.begin() + 33);  // signature and IHDR
    withPrivate.insert(withPrivate.end(), prVT.begin(), prVT.end());
    withPrivate.insert(withPrivate.end(), ramp.begin() + 33, ramp.end());
    const auto save = [this](const std::string& name) {
        TImageSession::Job job = session_.BeginSave(PathOf(name));
        bool succeeded = true;
        try {
            job.run();
        } catch (const std::exception&) {
            succeeded = false;
        }
        return session_.EndJob(succeeded).staleChunks;
    };
    const auto holds = [&](const std::vector<uint8_t>& file) {
        return std::search(file.begin(), file.end(), prVT.begin(), prVT.end()) != file.end();
    };
    const auto holdsPrivate = [&](const std::string& name) {
        return holds(ReadFile(PathOf(name)));
    };
    ASSERT_TRUE(Open(Write("private.png", withPrivate)));
    EXPECT_TRUE(save("same.png").empty());
    EXPECT_TRUE(holdsPrivate("same.png"));

    Step(session_.ChangeThreshold(128));
    EXPECT_FALSE(holds(session_.Copy().pngWithAlpha));
    EXPECT_TRUE(save("missing/folder/out.png").empty());
    EXPECT_EQ(save("changed.png"), std::vector<std::string>{"prVT"});
    EXPECT_FALSE(holdsPrivate("changed.png"));

    Step(session_.ChangeThreshold(0));
    Step(session_.ReleaseThreshold());
    EXPECT_TRUE(save("back.png").empty());
    EXPECT_TRUE(holdsPrivate("back.png"));
}

// What there is to save: a step to other pixels changes it, a save or an
// open settles it, a failed save does not, a paste was never saved.
TEST_F(ImageSessionTest, ModifiedFollowsStepsOpensAndSaves)
{
    ASSERT_TRUE(Open(ramp_));
    EXPECT_FALSE(session_.Modified());
    Step(session_.ChangeThreshold(10));
    EXPECT_TRUE(session_.Modified());
    EXPECT_FALSE(Run(session_, session_.BeginSave(PathOf("missing/folder/out.png"))));
    EXPECT_TRUE(session_.Modified());
    EXPECT_EQ(session_.FileName(), ramp_);
    ASSERT_TRUE(Run(session_, session_.BeginSave(PathOf("out.png"))));
    EXPECT_FALSE(session_.Modified());
    Step(session_.ReleaseThreshold());
    EXPECT_TRUE(session_.Modified());
    ASSERT_TRUE(Open(ramp_));
    EXPECT_FALSE(session_.Modified());

    // Only what the pixels are made with counts, not how they got there.
    ASSERT_EQ(session_.Threshold(), 10);
    Step(session_.ChangeThreshold(20));
    Step(session_.ChangeThreshold(10));
    EXPECT_TRUE(session_.Modified());  // opaque now
    Step(session_.ReleaseThreshold());
    EXPECT_FALSE(session_.Modified());
    Step(session_.ChangeCleanup({.fill = HiddenFill::Clear}));
    EXPECT_TRUE(session_.Modified());
    Step(session_.ChangeCleanup({}));
    EXPECT_FALSE(session_.Modified());

    session_.Paste(RampPng());
    EXPECT_TRUE(session_.Modified());
    EXPECT_TRUE(session_.FileName().empty());
}

TEST_F(ImageSessionTest, PasteTakesPngBytesWithTheirAlphaOrTheLibraryClipboard)
{
    session_.ChangeThreshold(128);
    session_.Paste(RampPng());
    EXPECT_EQ(RowOf(session_.Source()), Blackened(0, true));
    EXPECT_EQ(RowOf(session_.Working()), Blackened(3, true));
    EXPECT_EQ(session_.LastResult().hiddenPixels, 3u);
    ASSERT_TRUE(session_.Counts().has_value());
    EXPECT_EQ((*session_.Counts())[0], 1u);

    TPNGObject bitmap;
    ReadBytes(bitmap, MakePng(2, 1, 8, 2, {0, 1, 2, 3, 4, 5, 6}));
    Clipboard().Assign(bitmap);
    session_.Paste({});
    EXPECT_EQ(RowOf(session_.Source()), (std::vector<Rgba>{{1, 2, 3, 255}, {4, 5, 6, 255}}));
    EXPECT_FALSE(session_.Counts().has_value());
}

TEST_F(ImageSessionTest, FailedPasteKeepsTheImages)
{
    ASSERT_TRUE(Open(ramp_));
    Step(session_.ChangeThreshold(128));
    Bytes damaged = RampPng();
    damaged.resize(damaged.size() - 20);
    EXPECT_THROW(session_.Paste(damaged), std::exception);
    EXPECT_EQ(RowOf(session_.Source()), Blackened(0, true));
    EXPECT_EQ(RowOf(session_.Working()), Blackened(3, false));
    EXPECT_EQ(session_.FileName(), ramp_);
    ASSERT_TRUE(session_.Counts().has_value());
}

// The clipboard's PNG keeps the alpha that an opaque preview dropped.
TEST_F(ImageSessionTest, CopyOffersTheAlphaAfterAnOpaqueStep)
{
    ASSERT_TRUE(Open(ramp_));
    session_.ChangeThreshold(128);
    const TImageSession::Copied copied = session_.Copy();
    EXPECT_EQ(&copied.image, &session_.Working());
    EXPECT_EQ(RowOf(copied.image), Blackened(3, false));
    TPNGObject png;
    ReadBytes(png, copied.pngWithAlpha);
    EXPECT_EQ(RowOf(png), Blackened(3, true));
}

}  // namespace
}  // namespace draxl::test
