// The window's document without the window: steps, the alpha rule, jobs in
// two phases, the clipboard and whether there is something to save.
#include <gtest/gtest.h>

#include <array>
#include <future>
#include <tuple>

#include "app/session/ImageSession.h"
#include "app/tool/ImageFiles.h"
#include "app/tool/ThresholdTool.h"
#include "app/tool/ToolTestFiles.h"
#include "app/ui/ViewSurface.h"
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

Bytes RampRow(const std::vector<uint8_t>& alphas)
{
    Bytes scanline{0};
    for (uint8_t alpha : alphas)
        scanline.insert(scanline.end(), {kColour.red, kColour.green, kColour.blue, alpha});
    return scanline;
}

Bytes RampPng()
{
    return MakePng(uint32_t(kAlphas.size()), 1, 8, 6, RampRow(kAlphas));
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
                session.Working();  // a step without Bleed makes it only now
            } catch (const std::exception&) {
                raised = true;
            }
            failed = StopFailingAllocations();
            if (!raised) continue;
            EXPECT_TRUE(failed) << request;
            // After Bleed's step nothing is left; the working image of a
            // later rebuild is made again when next asked for.
            if (bleed)
                EXPECT_TRUE(session.Working().IsEmpty()) << request;
            else
                EXPECT_EQ(RowOf(session.Working()), Blackened(3, false)) << request;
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

// --- what the view shows against the whole working image ----------------------------

// Writes samples of depth bits, first in the high bits.
class SampleRow {
public:
    explicit SampleRow(int depth) : depth_(depth) {}
    void Add(uint32_t value)
    {
        for (int bit = depth_ - 1; bit >= 0; --bit) {
            if (used_ % 8 == 0) bytes_.push_back(0);
            bytes_.back() |= uint8_t(((value >> bit) & 1) << (7 - used_ % 8));
            ++used_;
        }
    }
    const Bytes& Data() const { return bytes_; }

private:
    int depth_;
    int used_ = 0;
    Bytes bytes_{0};  // the filter byte
};

struct PatternFormat {
    const char* name;
    uint8_t colourType;
    uint8_t depth;
    bool gamma = false;
};

constexpr int32_t kPatternWidth = 37;
constexpr int32_t kPatternHeight = 23;

// Colours and alphas that vary from pixel to pixel, every alpha value met
// somewhere; indexed images get a palette whose alphas vary as well, grey and
// RGB ones a key colour.
Bytes PatternPng(const PatternFormat& format)
{
    const int channels = std::array{1, 0, 3, 1, 2, 0, 4}[format.colourType];
    const uint32_t top = (1u << format.depth) - 1;
    const int entries = 1 << std::min<int>(format.depth, 8);
    Bytes scanlines;
    for (int32_t y = 0; y < kPatternHeight; ++y) {
        SampleRow row(format.depth);
        for (int32_t x = 0; x < kPatternWidth; ++x)
            for (int c = 0; c < channels; ++c) {
                const bool alpha = c == channels - 1 && (format.colourType & 4) != 0;
                const uint32_t value = alpha ? uint32_t(x * 7 + y * 11) * 0x0101u
                                             : uint32_t(x * 73 + y * 151 + c * 29 + x * y * 7);
                row.Add((format.colourType == 3 ? value % entries : value) & top);
            }
        scanlines.insert(scanlines.end(), row.Data().begin(), row.Data().end());
    }
    PngBuilder png;
    png.Signature().Ihdr(kPatternWidth, kPatternHeight, format.depth, format.colourType);
    if (format.gamma) png.Chunk("gAMA", BigEndian32(45455));
    if (format.colourType == 3) {
        Bytes palette, alphas;
        for (int i = 0; i < entries; ++i) {
            palette.insert(palette.end(), {uint8_t(i * 40), uint8_t(255 - i * 9), uint8_t(i * 97)});
            alphas.push_back(uint8_t(i * 97 % 256));
        }
        png.Chunk("PLTE", palette).Chunk("tRNS", alphas);
    }
    if (format.colourType == 0) png.Chunk("tRNS", {0, 3});
    if (format.colourType == 2) png.Chunk("tRNS", {0, 3, 0, 5, 0, 7});
    return png.Idat(scanlines).Iend().Data();
}

const PatternFormat kPatternFormats[] = {
    {"rgba8", 6, 8},         {"rgba8-gamma", 6, 8, true}, {"rgba16", 6, 16},  {"grey-alpha8", 4, 8},
    {"grey-alpha16", 4, 16}, {"indexed8", 3, 8},          {"indexed4", 3, 4}, {"indexed2", 3, 2},
    {"indexed1", 3, 1},      {"rgb-key", 2, 8},           {"grey-key", 0, 8}, {"grey2", 0, 2},
};

const CleanupOptions kPatternRules[] = {
    {},
    {.fill = HiddenFill::Colour, .colour = 0x3366CC},
    {.fill = HiddenFill::Clear},
    {.binaryAlpha = true},
    {.fill = HiddenFill::Colour, .colour = 0xFF8000, .binaryAlpha = true},
    {.fill = HiddenFill::Bleed},
};

// At 1:1 with part of the image in the viewport, reduced (19 x 12 is the
// view's rounding of half) whole and in part, and enlarged.
const ViewPlace kPatternPlaces[] = {
    {{0, 0, 37, 23}, {5, 3, 29, 20}},
    {{0, 0, 19, 12}, {0, 0, 19, 12}},
    {{0, 0, 25, 15}, {4, 2, 20, 13}},
    {{0, 0, 74, 46}, {10, 6, 60, 40}},
};

// The view's pixels of place.visible: of the whole image (its own copy with
// the file's gamma) or of a part.
std::vector<uint8_t> Rendered(const ViewPlace& place, TGraphic* graphic, const TRect& graphicRect)
{
    ViewSurface surface;
    surface.Render(graphic, place.image, graphicRect, place.visible, 0x102030, 0xCCCCCC, 0x999999);
    return {surface.Bits(), surface.Bits() + size_t(surface.Stride()) * surface.Height()};
}

std::vector<uint8_t> RenderedWhole(const ViewPlace& place, const TPNGObject& image)
{
    TPNGObject copy;
    copy.CopyFrom(&image);
    ApplyViewGamma(&copy);
    return Rendered(place, &copy, place.image);
}

Bytes QuickBytes(const TPNGObject& image)
{
    TPNGObject copy;
    copy.CopyFrom(&image);
    TMemoryStream stream;
    WriteQuickImage(copy, stream);
    return stream.Bytes();
}

void ExpectShownAsWhole(TImageSession& session, const TPNGObject& whole, bool original)
{
    for (const ViewPlace& place : kPatternPlaces) {
        SCOPED_TRACE(::testing::Message()
                     << "view " << place.image.Right << " x " << place.image.Bottom);
        const ViewPart part = session.Part(place, original);
        EXPECT_EQ(Rendered(place, part.graphic, part.rect), RenderedWhole(place, whole));
    }
    for (const auto& [x, y] : {std::pair{0, 0}, {36, 22}, {17, 9}, {3, 20}}) {
        const PixelSamples shown = session.SamplesShown(x, y, original);
        const PixelSamples expected = SamplesAt(whole, x, y);
        EXPECT_EQ(
            std::tie(shown.red, shown.green, shown.blue, shown.alpha, shown.maximum),
            std::tie(expected.red, expected.green, expected.blue, expected.alpha, expected.maximum))
            << x << ", " << y;
    }
}

// Every format and rule, opaque and with the alpha kept: the view draws what
// it drew of the whole working image, the count is the pixel pass's, and the
// working image is then the one a whole step makes.
TEST_F(ImageSessionTest, ViewShowsWhatTheWholeWorkingImageShows)
{
    constexpr int32_t kThreshold = 131;
    for (const PatternFormat& format : kPatternFormats) {
        SCOPED_TRACE(format.name);
        ASSERT_TRUE(Open(Write(std::string(format.name) + ".png", PatternPng(format))));
        ExpectShownAsWhole(session_, session_.Source(), true);
        for (const CleanupOptions& rule : kPatternRules)
            for (bool alphaKept : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << "rule " << int(rule.fill) << (rule.binaryAlpha ? " binary" : "")
                             << (alphaKept ? ", alpha kept" : ", opaque"));
                session_.ChangeCleanup(rule);
                session_.ChangeThreshold(kThreshold);
                if (alphaKept) session_.ReleaseThreshold();
                session_.RunPendingStep();
                TPNGObject whole;
                const CleanupResult result =
                    alphaKept ? ApplyThreshold(session_.Source(), whole, kThreshold, rule)
                              : ApplyThresholdOpaque(session_.Source(), whole, kThreshold, rule);
                EXPECT_EQ(std::tie(session_.LastResult().status, session_.LastResult().hiddenPixels,
                                   session_.LastResult().pixels),
                          std::tie(result.status, result.hiddenPixels, result.pixels));
                ExpectShownAsWhole(session_, whole, false);
                EXPECT_EQ(QuickBytes(session_.Working()), QuickBytes(whole));
                session_.ChangeThreshold(0);  // the next step changes the image again
                session_.RunPendingStep();
            }
    }
}

// A step makes only the view's part; Bleed, which it could not make alone,
// rebuilds the whole working image at once.
TEST_F(ImageSessionTest, StepMakesTheViewsPartAndLeavesTheWholeImageBehind)
{
    ASSERT_TRUE(Open(Write("rgba.png", PatternPng(kPatternFormats[0]))));
    Step(session_.ChangeThreshold(90));
    EXPECT_FALSE(session_.UpToDate());
    const ViewPart actual = session_.Part(kPatternPlaces[0], false);
    EXPECT_EQ(actual.rect.Left, 5);
    EXPECT_EQ(actual.rect.Right, 29);
    EXPECT_EQ(actual.graphic->Width(), 24);
    const ViewPart reduced = session_.Part(kPatternPlaces[2], false);
    EXPECT_EQ(reduced.graphic->Width(), 16);
    EXPECT_EQ(reduced.graphic->Height(), 11);
    EXPECT_FALSE(session_.UpToDate());

    Step(session_.ChangeCleanup({.fill = HiddenFill::Bleed}));
    EXPECT_TRUE(session_.UpToDate());
}

// The rebuild on its own thread brings the working image up to date; a step
// while it runs leaves it behind, to be made at the newest threshold.
TEST_F(ImageSessionTest, CatchUpMakesTheNewestStepsImage)
{
    ASSERT_TRUE(Open(Write("rgba.png", PatternPng(kPatternFormats[2]))));
    auto catchUp = [this] {
        auto ended = std::make_shared<std::promise<void>>();
        session_.StartCatchUp([ended] { ended->set_value(); });
        return ended->get_future();
    };
    Step(session_.ChangeThreshold(100));
    std::future<void> ended = catchUp();
    ended.wait();
    EXPECT_FALSE(session_.EndCatchUp());
    EXPECT_TRUE(session_.UpToDate());
    TPNGObject whole;
    ApplyThresholdOpaque(session_.Source(), whole, 100);
    EXPECT_EQ(QuickBytes(session_.Working()), QuickBytes(whole));

    Step(session_.ChangeThreshold(200));
    ended = catchUp();
    Step(session_.ReleaseThreshold());
    ended.wait();
    EXPECT_TRUE(session_.EndCatchUp());
    ApplyThreshold(session_.Source(), whole, 200);
    EXPECT_EQ(QuickBytes(session_.Working()), QuickBytes(whole));
    EXPECT_TRUE(session_.UpToDate());
}

// Save right after a step writes the file a whole step would.
TEST_F(ImageSessionTest, SaveAfterAStepWritesWhatAWholeStepWrites)
{
    for (const PatternFormat& format :
         {kPatternFormats[1], kPatternFormats[4], kPatternFormats[6]}) {
        SCOPED_TRACE(format.name);
        ASSERT_TRUE(Open(Write(std::string(format.name) + ".png", PatternPng(format))));
        for (bool alphaKept : {false, true}) {
            Step(session_.ChangeThreshold(alphaKept ? 150 : 60));
            if (alphaKept) Step(session_.ReleaseThreshold());
            ASSERT_FALSE(session_.UpToDate());
            ASSERT_TRUE(Run(session_, session_.BeginSave(PathOf("saved.png"))));
            TPNGObject whole;
            if (alphaKept)
                ApplyThreshold(session_.Source(), whole, 150);
            else
                ApplyThresholdOpaque(session_.Source(), whole, 60);
            SaveWorkingImage(whole, PathOf("whole.png"));
            EXPECT_EQ(ReadFile(PathOf("saved.png")), ReadFile(PathOf("whole.png")));
        }
    }
}

// --- animations ---------------------------------------------------------------------

// The ramp as frame 0 (the image itself, a tenth of a second), a 3 x 1 frame
// at its right half (a delay of 5 over the default 100), and a 2 x 1 frame of
// no delay.
const std::vector<uint8_t> kSmallAlphas{0, 128, 255};

std::vector<Rgba> SmallBlackened(int hidden)
{
    std::vector<Rgba> row;
    for (size_t i = 0; i < kSmallAlphas.size(); ++i)
        row.push_back(int(i) < hidden
                          ? Rgba{0, 0, 0, kSmallAlphas[i]}
                          : Rgba{kColour.red, kColour.green, kColour.blue, kSmallAlphas[i]});
    return row;
}

Bytes AnimatedRampPng()
{
    const uint32_t width = uint32_t(kAlphas.size());
    return PngBuilder()
        .Signature()
        .Ihdr(width, 1, 8, 6)
        .Actl(3)
        .Fctl({.sequence = 0, .width = width, .height = 1, .delayNum = 1, .delayDen = 10})
        .Idat(RampRow(kAlphas))
        .Fctl({.sequence = 1, .width = 3, .height = 1, .x = 3, .delayNum = 5, .delayDen = 0})
        .Fdat(2, RampRow(kSmallAlphas))
        .Fctl({.sequence = 3, .width = 2, .height = 1, .delayNum = 0})
        .Fdat(4, RampRow({0, 255}))
        .Iend()
        .Data();
}

std::vector<Rgba> RowShown(TImageSession& session, bool original)
{
    const TPNGObject& frame = session.ShownSource();
    const TRect whole{0, 0, frame.Width(), 1};
    const ViewPart part = session.Part({whole, whole}, original);
    const auto* image = dynamic_cast<const TPNGObject*>(part.graphic);
    return image != nullptr ? RowOf(*image) : std::vector<Rgba>{};
}

TEST_F(ImageSessionTest, FramesAreShownOneAtATimeRoundTheAnimationWithTheirDelays)
{
    EXPECT_EQ(session_.FrameCount(), 0);
    EXPECT_FALSE(session_.ShowFrame(1));
    ASSERT_TRUE(Open(ramp_));
    EXPECT_EQ(session_.FrameCount(), 1);
    EXPECT_FALSE(session_.ShowFrame(1));
    EXPECT_EQ(session_.FrameDelay(), 0);

    ASSERT_TRUE(Open(Write("animated.png", AnimatedRampPng())));
    EXPECT_EQ(session_.FrameCount(), 3);
    EXPECT_EQ(session_.ShownFrame(), 0);
    EXPECT_EQ(&session_.ShownSource(), &session_.Source());
    EXPECT_EQ(session_.FrameDelay(), 100);
    EXPECT_TRUE(session_.ShowFrame(-1));  // previous from the first is the last
    EXPECT_EQ(session_.ShownFrame(), 2);
    EXPECT_EQ(session_.FrameDelay(), 10);  // no delay still shows the frame
    EXPECT_TRUE(session_.ShowFrame(3));    // next from the last is the first
    EXPECT_EQ(session_.ShownFrame(), 0);
    EXPECT_TRUE(session_.ShowFrame(1));
    EXPECT_EQ(session_.FrameDelay(), 50);
    EXPECT_EQ(session_.ShownSource().Width(), 3);

    ASSERT_TRUE(Open(Write("again.png", AnimatedRampPng())));
    EXPECT_EQ(session_.ShownFrame(), 0);  // a new image starts at its first frame
}

// The part, the whole image (enlarged) and a pixel's samples all come from
// the frame shown, at the threshold of now; the count covers every frame.
TEST_F(ImageSessionTest, ViewShowsTheFrameShownAtTheThreshold)
{
    ASSERT_TRUE(Open(Write("animated.png", AnimatedRampPng())));
    Step(session_.ChangeThreshold(128));
    EXPECT_EQ(session_.LastResult().hiddenPixels, 3u + 1u + 1u);
    EXPECT_EQ(session_.LastResult().pixels, 6u + 3u + 2u);
    EXPECT_EQ(session_.LastResult().frames, 3u);
    EXPECT_EQ(RowShown(session_, false), Blackened(3, false));

    ASSERT_TRUE(session_.ShowFrame(1));
    std::vector<Rgba> opaque = SmallBlackened(1);
    for (Rgba& pixel : opaque) pixel.alpha = 255;
    EXPECT_EQ(RowShown(session_, false), opaque);
    EXPECT_EQ(RowShown(session_, true), SmallBlackened(0));
    const ViewPlace enlarged{{0, 0, 12, 4}, {0, 0, 12, 4}};
    const auto* whole = dynamic_cast<const TPNGObject*>(session_.Part(enlarged, false).graphic);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(RowOf(*whole), opaque);
    EXPECT_EQ(session_.SamplesShown(0, 0, false).red, 0);
    EXPECT_EQ(session_.SamplesShown(0, 0, true).red, kColour.red);

    Step(session_.ReleaseThreshold());
    EXPECT_EQ(RowShown(session_, false), SmallBlackened(1));
}

// Copy hands over the frame shown alone; Save writes every frame cleaned.
TEST_F(ImageSessionTest, CopyTakesTheFrameShownAndSaveKeepsTheAnimation)
{
    ASSERT_TRUE(Open(Write("animated.png", AnimatedRampPng())));
    Step(session_.ChangeThreshold(128));
    for (const int32_t frame : {0, 1}) {
        SCOPED_TRACE(frame);
        session_.ShowFrame(frame);
        const TImageSession::Copied copied = session_.Copy();
        TPNGObject png;
        ReadBytes(png, copied.pngWithAlpha);
        EXPECT_TRUE(AnimationFrames(png).empty());
        EXPECT_EQ(RowOf(png), frame == 0 ? Blackened(3, true) : SmallBlackened(1));
        EXPECT_EQ(copied.image.Width(), png.Width());
    }

    Step(session_.ReleaseThreshold());
    const std::string saved = PathOf("saved.png");
    const std::string optimised = PathOf("optimised.png");
    ASSERT_TRUE(Run(session_, session_.BeginSave(saved)));
    ASSERT_TRUE(Run(session_, session_.BeginSaveOptimised(optimised, {}, [](int32_t, int32_t) {})));
    for (const std::string& file : {saved, optimised}) {
        SCOPED_TRACE(file);
        TPNGObject image;
        OpenSourceImage(image, file);
        const std::vector<TChunkfcTL*> frames = AnimationFrames(image);
        ASSERT_EQ(frames.size(), 3u);
        EXPECT_EQ(RowOf(image), Blackened(3, true));
        ASSERT_NE(frames[1]->Frame, nullptr);
        EXPECT_EQ(RowOf(*frames[1]->Frame), SmallBlackened(1));
        EXPECT_EQ(frames[1]->XOffset, 3);
    }
}

}  // namespace
}  // namespace draxl::test
