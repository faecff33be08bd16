/*
 * Tests the graphics base classes. TGraphic sizing and file round trips are covered, along with
 * TCanvas drawing of graphics and the text of the error TPersistent::CopyFrom raises when two
 * classes don't match. Most tests cover TPicture. It picks a graphic class from a registry by file
 * extension, holds a copy of any graphic assigned to it, and keeps its current graphic when a load
 * or assignment fails. FakeGraphic logs size calls and painted rectangles and holds a file's raw
 * bytes as its content, so every step is visible. TPictureTest registers .fak in SetUp, and
 * TearDown removes both fake class names and the test's temporary directory.
 */
#include "platform/graphics/Graphics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/Exception.h"
#include "platform/os/Streams.h"

namespace draxl {
namespace {

namespace fs = std::filesystem;

// A graphic whose content is the bytes of its file; a file starting with
// "bad" fails to load, as a corrupt image would.
class FakeGraphic : public TGraphic {
public:
    explicit FakeGraphic(std::string className = "TFakeGraphic") : className_(std::move(className))
    {
    }

    std::string ClassName() const override { return className_; }
    // Copies only from another FakeGraphic. Any other source goes to the base class, which raises
    // the EConvertError whose text is checked below.
    void CopyFrom(const TPersistent* source) override
    {
        const auto* fake = dynamic_cast<const FakeGraphic*>(source);
        if (fake == nullptr) return TGraphic::CopyFrom(source);
        content = fake->content;
        width_ = fake->width_;
        height_ = fake->height_;
    }

    void Paint(TCanvas&, const TRect& rect) override { painted.push_back(rect); }
    bool IsEmpty() const override { return width_ == 0 || height_ == 0; }
    int32_t Width() const override { return width_; }
    int32_t Height() const override { return height_; }
    void SetWidth(int32_t width) override
    {
        calls += "w";
        width_ = width;
    }
    void SetHeight(int32_t height) override
    {
        calls += "h";
        height_ = height;
    }

    // Reads the whole stream and trims to the bytes Read returned. A "bad" prefix throws before
    // content is touched, so a failed load leaves the old content in place.
    void ReadFromStream(TStream& stream) override
    {
        std::string bytes(static_cast<size_t>(stream.Size()), '\0');
        bytes.resize(static_cast<size_t>(stream.Read(bytes.data(), stream.Size())));
        if (bytes.starts_with("bad")) throw Exception("corrupt image");
        content = bytes;
    }
    // Writes content unchanged, so ReadFromStream gets back exactly the same bytes.
    void WriteToStream(TStream& stream) override
    {
        stream.Write(content.data(), static_cast<int64_t>(content.size()));
    }
    void ReadClipboardFormat(TClipboardFormat, THandle, HPALETTE) override {}
    void WriteClipboardFormat(TClipboardFormat&, THandle&, HPALETTE&) override {}

    // Public so tests can inspect them. calls logs "w" and "h" for each SetWidth and SetHeight,
    // and painted keeps every rectangle passed to Paint.
    std::string content;
    std::string calls;
    std::vector<TRect> painted;

private:
    std::string className_;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

// Something assignable that is neither a picture nor a graphic.
class Thing : public TPersistent {
public:
    std::string ClassName() const override { return "TThing"; }
};

bool SameRect(const TRect& a, const TRect& b)
{
    return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

TEST(TGraphic, SetSizeSetsWidthThenHeight)
{
    FakeGraphic graphic;
    graphic.SetSize(4, 3);
    // SetSize must go through SetWidth and then SetHeight, in that order.
    EXPECT_EQ(graphic.calls, "wh");
    EXPECT_EQ(graphic.Width(), 4);
    EXPECT_EQ(graphic.Height(), 3);
}

TEST(TCanvas, DrawAndStretchDrawPaintNonEmptyGraphics)
{
    TCanvas canvas;
    FakeGraphic graphic;
    canvas.Draw(1, 2, graphic);
    canvas.StretchDraw(TRect{0, 0, 9, 9}, graphic);
    // A graphic with zero width or height is never painted.
    EXPECT_TRUE(graphic.painted.empty());

    graphic.SetSize(10, 20);
    canvas.Draw(-3, 5, graphic);
    canvas.StretchDraw(TRect{1, 2, 30, 40}, graphic);
    ASSERT_EQ(graphic.painted.size(), 2u);
    // Draw paints from (x, y) to (x + width, y + height): here -3 + 10 = 7 and 5 + 20 = 25.
    EXPECT_TRUE(SameRect(graphic.painted[0], TRect{-3, 5, 7, 25}));
    EXPECT_TRUE(SameRect(graphic.painted[1], TRect{1, 2, 30, 40}));
}

TEST(TPersistent, ConversionErrorsNameBothClasses)
{
    FakeGraphic graphic;
    Thing thing;
    struct Case {
        TPersistent& dest;
        const TPersistent* source;
        const char* message;
    };
    const Case cases[] = {
        {graphic, &thing, "Cannot assign a TThing to a TFakeGraphic"},
        {graphic, nullptr, "Cannot assign a nil to a TFakeGraphic"},
        {thing, &graphic, "Cannot assign a TFakeGraphic to a TThing"},
    };
    for (const Case& c : cases) {
        try {
            c.dest.CopyFrom(c.source);
            ADD_FAILURE() << "no error for: " << c.message;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

class TPictureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TPicture::RegisterFileFormat("Fak", "Fake Graphics", "TFakeGraphic",
                                     [] { return std::make_unique<FakeGraphic>(); });
        // The directory name holds the process id and the test name, so parallel runs and separate
        // tests never share files.
        dir_ = fs::temp_directory_path() /
               ("draxl-graphics-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        TPicture::UnregisterGraphicClass("TFakeGraphic");
        TPicture::UnregisterGraphicClass("TOtherFake");
        fs::remove_all(dir_);
    }

    // Creates any parent directories first, so names with a subdirectory work. Returns the full
    // path.
    std::string MakeFile(const std::string& name, const std::string& content) const
    {
        const std::string path = (dir_ / name).string();
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Throws instead of returning null, so a missing or wrong graphic fails the test with a
    // message rather than crashing.
    static const FakeGraphic& Held(const TPicture& picture)
    {
        const auto* fake = dynamic_cast<const FakeGraphic*>(picture.Graphic());
        if (fake == nullptr) throw std::runtime_error("the picture holds no fake graphic");
        return *fake;
    }

    fs::path dir_;
};

TEST_F(TPictureTest, LoadsTheClassRegisteredForTheExtensionIgnoringCase)
{
    EXPECT_TRUE(TPicture::IsRegisteredExtension("FAK"));
    EXPECT_TRUE(TPicture::IsRegisteredExtension("fak"));
    EXPECT_FALSE(TPicture::IsRegisteredExtension("fa"));
    // The dot in "in.dir" must not be taken as the extension, and the extension's case is ignored.
    for (const char* name : {"one.fak", "two.FAK", "in.dir/three.Fak"}) {
        TPicture picture;
        picture.LoadFromFile(MakeFile(name, name));
        EXPECT_EQ(Held(picture).content, name);
    }
}

TEST_F(TPictureTest, UnknownOrMissingExtensionIsAnError)
{
    struct Case {
        const char* name;
        const char* message;
    };
    // The extension comes from the file name alone. ".fak" on a directory doesn't count, and a
    // name with no extension is reported as "(.)".
    for (const Case& c : {Case{"image.xyz", "Unknown picture file extension (.xyz)"},
                          Case{"dotted.fak/noext", "Unknown picture file extension (.)"},
                          Case{"plain", "Unknown picture file extension (.)"}}) {
        TPicture picture;
        try {
            picture.LoadFromFile(MakeFile(c.name, "data"));
            ADD_FAILURE() << c.name << " loaded";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        // A refused load leaves a fresh picture with no graphic.
        EXPECT_EQ(picture.Graphic(), nullptr);
    }
}

TEST_F(TPictureTest, AFailedLoadKeepsTheHeldGraphic)
{
    TPicture picture;
    picture.LoadFromFile(MakeFile("good.fak", "good"));
    const TGraphic* held = picture.Graphic();
    EXPECT_THROW(picture.LoadFromFile(MakeFile("broken.fak", "bad data")), Exception);
    // A missing file fails on opening, with EFOpenError, before any graphic is made.
    EXPECT_THROW(picture.LoadFromFile((dir_ / "missing.fak").string()), EFOpenError);
    EXPECT_EQ(picture.Graphic(), held);
    EXPECT_EQ(Held(picture).content, "good");
}

TEST_F(TPictureTest, NewestRegistrationWinsAndUnregisterRemovesAllOfAClass)
{
    // Registered after ".fak" from SetUp, so this one serves ".fak" until it is removed.
    TPicture::RegisterFileFormat("fak", "Other", "TOtherFake",
                                 [] { return std::make_unique<FakeGraphic>("TOtherFake"); });
    TPicture::RegisterFileFormat("oth", "Other", "TOtherFake",
                                 [] { return std::make_unique<FakeGraphic>("TOtherFake"); });
    const std::string path = MakeFile("x.fak", "x");
    TPicture picture;
    picture.LoadFromFile(path);
    EXPECT_EQ(picture.Graphic()->ClassName(), "TOtherFake");

    // Removes every extension of the class, so ".fak" falls back to the TFakeGraphic registration.
    TPicture::UnregisterGraphicClass("TOtherFake");
    EXPECT_FALSE(TPicture::IsRegisteredExtension("oth"));
    picture.LoadFromFile(path);
    EXPECT_EQ(picture.Graphic()->ClassName(), "TFakeGraphic");
}

TEST_F(TPictureTest, FileFilterListsEveryFormat)
{
    EXPECT_NE(TPicture::FileFilter().find("Fake Graphics (*.fak)|*.fak"), std::string::npos);
    TPicture::RegisterFileFormat("OTH", "Other", "TOtherFake",
                                 [] { return std::make_unique<FakeGraphic>("TOtherFake"); });
    // The filter lists the newest format first, with the extension shown in lower case.
    EXPECT_NE(TPicture::FileFilter().find("Other (*.oth)|*.oth|Fake Graphics (*.fak)|*.fak"),
              std::string::npos);
}

TEST_F(TPictureTest, AssignmentHoldsACopyOfTheGraphic)
{
    FakeGraphic original;
    original.content = "pixels";
    original.SetSize(3, 4);

    TPicture picture;
    picture.CopyFrom(&original);
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_NE(picture.Graphic(), &original);
    EXPECT_EQ(Held(picture).content, "pixels");
    EXPECT_EQ(picture.Graphic()->Width(), 3);

    TPicture other;
    other.CopyFrom(&picture);
    EXPECT_NE(other.Graphic(), picture.Graphic());
    EXPECT_EQ(Held(other).content, "pixels");

    // Assigning a picture to itself must keep its graphic's content.
    other.CopyFrom(&other);
    EXPECT_EQ(Held(other).content, "pixels");

    // A held graphic of the same class takes the next copy itself.
    const TGraphic* held = other.Graphic();
    original.content = "new pixels";
    other.CopyFrom(&original);
    EXPECT_EQ(other.Graphic(), held);
    EXPECT_EQ(Held(other).content, "new pixels");
    FakeGraphic stranger("TOtherFake");
    // Registering TOtherFake lets the picture take a graphic of that class. The held graphic's
    // class differs, so it is replaced.
    TPicture::RegisterFileFormat("oth", "Other", "TOtherFake",
                                 [] { return std::make_unique<FakeGraphic>("TOtherFake"); });
    other.CopyFrom(&stranger);
    EXPECT_EQ(other.Graphic()->ClassName(), "TOtherFake");

    // For a picture, a null source empties it instead of raising an error.
    other.CopyFrom(nullptr);
    EXPECT_EQ(other.Graphic(), nullptr);
    picture.CopyFrom(&other);  // an empty picture empties the target
    EXPECT_EQ(picture.Graphic(), nullptr);
}

TEST_F(TPictureTest, AssigningAnUnregisteredClassOrAStrangerIsAConversionError)
{
    TPicture picture;
    picture.LoadFromFile(MakeFile("kept.fak", "kept"));
    FakeGraphic unregistered("TUnregistered");
    Thing thing;
    struct Case {
        const TPersistent* source;
        const char* message;
    };
    for (const Case& c : {Case{&unregistered, "Cannot assign a TUnregistered to a TPicture"},
                          Case{&thing, "Cannot assign a TThing to a TPicture"}}) {
        try {
            picture.CopyFrom(c.source);
            ADD_FAILURE() << "no error for: " << c.message;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        // A refused assignment keeps the graphic the picture already held.
        EXPECT_EQ(Held(picture).content, "kept");
    }
}

TEST_F(TPictureTest, GraphicFilesRoundTrip)
{
    const std::string path = (dir_ / "saved.fak").string();
    FakeGraphic graphic;
    graphic.content = "round trip";
    graphic.WriteToFile(path);
    FakeGraphic loaded;
    loaded.ReadFromFile(path);
    EXPECT_EQ(loaded.content, "round trip");
    // A path in a directory that doesn't exist can't be created, and EFCreateError is raised.
    EXPECT_THROW(graphic.WriteToFile((dir_ / "no/such/dir.fak").string()), EFCreateError);
}

}  // namespace
}  // namespace draxl
