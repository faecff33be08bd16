// The image view and the surface it draws through: where the picture lands
// in a repainted area, what it shows over the background, and what happens
// when a picture cannot be drawn; and the open dialog's preview, made on a
// worker thread.
#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

#include "WindowTestSupport.h"
#include "app/ui/ImageView.h"
#include "app/ui/PicturePreview.h"
#include "app/ui/ViewSurface.h"
#include "support/ImageHelpers.h"

using namespace draxl;
using namespace draxl::test;

namespace {

// An opaque RGB image whose pixel (x, y) is (10x, 10y, 7).
std::unique_ptr<TPNGObject> GridImage(uint32_t width, uint32_t height)
{
    // Each scanline is a filter byte 0 followed by one RGB triple per pixel, with bit depth 8 and
    // colour type 2, so pixel (3, 2) is (30, 20, 7).
    Bytes scanlines;
    for (uint32_t y = 0; y < height; ++y) {
        scanlines.push_back(0);
        for (uint32_t x = 0; x < width; ++x)
            scanlines.insert(scanlines.end(), {uint8_t(10 * x), uint8_t(10 * y), 7});
    }
    auto image = std::make_unique<TPNGObject>();
    ReadBytes(*image, MakePng(width, height, 8, 2, scanlines));
    return image;
}

std::unique_ptr<TPNGObject> RgbaImage(const std::vector<Rgba>& row)
{
    // A single scanline holding a filter byte 0 and then RGBA quadruples, which matches colour
    // type 6.
    Bytes scanline{0};
    for (const Rgba& p : row) scanline.insert(scanline.end(), {p.red, p.green, p.blue, p.alpha});
    auto image = std::make_unique<TPNGObject>();
    ReadBytes(*image, MakePng(uint32_t(row.size()), 1, 8, 6, scanline));
    return image;
}

QRgb SurfacePixel(const ViewSurface& surface, int x, int y)
{
    // Row y starts Stride() bytes after row y - 1, and its pixels are read as 32-bit QRgb values.
    return reinterpret_cast<const QRgb*>(surface.Bits() + y * surface.Stride())[x];
}

QColor Background(const TImageView& view)
{
    return view.palette().color(view.backgroundRole());
}

int Blend(int source, int background, int alpha)
{
    // Rounded alpha blend: alpha 255 gives (255 * source + 255) / 256 = source, and alpha 0 gives
    // background exactly for every background in 0 to 255.
    return (alpha * source + (255 - alpha) * background + 255) / 256;
}

}  // namespace

class ViewTest : public QObject {
    Q_OBJECT

private slots:
    void surfaceShowsTheImagePartOfTheArea()
    {
        const auto image = GridImage(4, 3);
        ViewSurface surface;
        const COLORREF background = RGB(1, 2, 3);
        // The surface covers the area {2, 1, 6, 4} and is sized 4 by 3. Surface (0, 0) shows image
        // pixel (2, 1) = (20, 10, 7). Surface (2, 0) would be image column 4 and surface (0, 2)
        // would be image row 3, both outside the 4 by 3 image, so they hold the background.
        surface.Render(image.get(), {0, 0, 4, 3}, {2, 1, 6, 4}, background);
        QCOMPARE(surface.Width(), 4);
        QCOMPARE(surface.Height(), 3);
        QCOMPARE(SurfacePixel(surface, 0, 0), qRgb(20, 10, 7));
        QCOMPARE(SurfacePixel(surface, 1, 1), qRgb(30, 20, 7));
        QCOMPARE(SurfacePixel(surface, 2, 0), qRgb(1, 2, 3));
        QCOMPARE(SurfacePixel(surface, 0, 2), qRgb(1, 2, 3));
    }

    void surfaceKeepsItsSectionWhileTheSizeStays()
    {
        const auto image = GridImage(8, 8);
        ViewSurface surface;
        surface.Render(image.get(), {0, 0, 8, 8}, {0, 0, 4, 4}, 0);
        const uint8_t* first = surface.Bits();
        // The second render has the same 4 by 4 size, so the pixel buffer must stay the same. Its
        // surface (0, 0) shows image pixel (4, 4) = (40, 40, 7).
        const int objects = GdiLiveObjectCount();
        surface.Render(image.get(), {0, 0, 8, 8}, {4, 4, 8, 8}, 0);
        QCOMPARE(surface.Bits(), first);
        QCOMPARE(SurfacePixel(surface, 0, 0), qRgb(40, 40, 7));
        // Changing the size to 2 by 8 must replace the section without changing the count of live
        // GDI objects.
        surface.Render(image.get(), {0, 0, 8, 8}, {0, 0, 2, 8}, 0);
        QCOMPARE(surface.Width(), 2);
        QCOMPARE(GdiLiveObjectCount(), objects);
    }

    void viewDrawsOpaqueAndBlendedPixels()
    {
        // Three pixels of one colour with alpha 0, 128 and 255: fully background, half blended,
        // and fully the source colour.
        const std::vector<Rgba> row{{200, 100, 50, 0}, {200, 100, 50, 128}, {200, 100, 50, 255}};
        TImageView view(nullptr);
        view.resize(3, 1);
        const QColor background = Background(view);

        view.SetGraphic(RgbaImage(row).get());
        const QImage blended = view.grab().toImage();
        for (int x = 0; x < 3; ++x) {
            const int alpha = row[size_t(x)].alpha;
            QCOMPARE(blended.pixelColor(x, 0), QColor(Blend(200, background.red(), alpha),
                                                      Blend(100, background.green(), alpha),
                                                      Blend(50, background.blue(), alpha)));
        }

        auto opaque = RgbaImage(row);
        // Once the transparency is dropped, every pixel, including the one that had alpha 0, shows
        // the plain source colour.
        opaque->DropTransparency();
        view.SetGraphic(opaque.get());
        const QImage drawn = view.grab().toImage();
        for (int x = 0; x < 3; ++x) QCOMPARE(drawn.pixelColor(x, 0), QColor(200, 100, 50));
    }

    void fittedRenderCentresSmallImagesAndShrinksLargeOnes()
    {
        const QColor background(1, 2, 3);
        // A 2 by 2 image fits in 6 by 6 without scaling and is placed at offset 2, so (2, 2) is
        // image (0, 0) and (3, 3) is image (1, 1).
        QImage shown = RenderFitted(*GridImage(2, 2), QSize(6, 6), background);
        QCOMPARE(shown.size(), QSize(6, 6));
        QCOMPARE(shown.pixelColor(2, 2), QColor(0, 0, 7));
        QCOMPARE(shown.pixelColor(3, 3), QColor(10, 10, 7));
        QCOMPARE(shown.pixelColor(1, 1), background);

        // Halved: each shown pixel is the odd source pixel of its pair.
        shown = RenderFitted(*GridImage(12, 4), QSize(6, 6), background);
        // The 12 by 4 image is shrunk to 6 by 2 and fills rows 2 and 3, so rows 1 and 4 are
        // background. Shown (5, 3) comes from source (11, 3) = (110, 30, 7).
        QCOMPARE(shown.pixelColor(0, 1), background);
        QCOMPARE(shown.pixelColor(0, 2), QColor(10, 10, 7));
        QCOMPARE(shown.pixelColor(5, 3), QColor(110, 30, 7));
        QCOMPARE(shown.pixelColor(0, 4), background);
    }

    // The preview comes from the event loop, never from the request itself,
    // and of several requests made in a row only the newest is reported.
    void previewIsMadeAwayFromTheCallerAndOnlyTheNewestIsShown()
    {
        QTemporaryDir dir;
        // This is a 4000 by 2000 greyscale image of zeros, with 4001 bytes per row: the filter
        // byte plus one sample per pixel.
        const QString wide = WriteFile(dir, QStringLiteral("wide.png"),
                                       AsByteArray(MakePng(4000, 2000, 8, 0, Bytes(4001 * 2000))));
        const QString small = WriteRgbaRow(dir, QStringLiteral("small.png"), {{9, 8, 7, 255}});
        const QString junk = WriteFile(dir, QStringLiteral("junk.png"), "not a PNG");
        TPicturePreview preview(nullptr);
        QSignalSpy ready(&preview, &TPicturePreview::Ready);

        preview.Request(wide, QSize(4, 4), Qt::white);
        preview.Request(junk, QSize(4, 4), Qt::white);
        preview.Request(small, QSize(4, 4), Qt::white);
        // Ready has not fired immediately after three requests, so the result cannot come from
        // inside Request.
        QCOMPARE(ready.count(), 0);
        QVERIFY(ready.wait(10000));
        // Waiting until the worker has stopped means any Ready for the older requests would
        // already have arrived, yet exactly one did arrive, and it is for the newest path.
        QTRY_VERIFY(!preview.Running());
        QCOMPARE(ready.count(), 1);
        auto result = ready.first().first().value<TPicturePreview::Result>();
        QCOMPARE(result.path, small);
        QCOMPARE(result.imageSize, QSize(1, 1));
        // The test expects the single pixel of the 1 by 1 image at (1, 1) of the 4 by 4 preview.
        QCOMPARE(result.pixels.pixelColor(1, 1), QColor(9, 8, 7));

        preview.Request(junk, QSize(4, 4), Qt::white);
        QVERIFY(ready.wait(10000));
        result = ready.last().first().value<TPicturePreview::Result>();
        // A file that cannot be read still produces Ready, with a null image.
        QVERIFY(result.pixels.isNull());

        preview.Request(wide, QSize(4, 4), Qt::white);
        // A request that is cancelled straight away must emit nothing, so the count stays at the
        // two earlier results.
        preview.Cancel();
        QTRY_VERIFY(!preview.Running());
        QCoreApplication::processEvents();
        QCOMPARE(ready.count(), 2);
    }

    // An index the palette does not cover fails in blended drawing.
    void drawingErrorIsReportedOnceAndTheViewShowsItsBackground()
    {
        // The palette has two entries and tRNS gives both of them alpha. The only pixel uses index
        // 5, which the palette does not cover.
        const Bytes png = PngBuilder()
                              .Signature()
                              .Ihdr(1, 1, 8, 3)
                              .Chunk("PLTE", {1, 2, 3, 4, 5, 6})
                              .Chunk("tRNS", {128, 64})
                              .Idat({0, 5})
                              .Iend()
                              .Data();
        TPNGObject image;
        ReadBytes(image, png);
        TImageView view(nullptr);
        view.resize(2, 2);
        ErrorBoxCatcher errors;
        view.SetGraphic(&image);
        // The view is grabbed twice, but exactly one error message is expected.
        view.grab();
        const QImage shown = view.grab().toImage();
        // Events are processed here so that any error report posted to the event loop reaches the
        // catcher before the messages are compared.
        QCoreApplication::processEvents();
        QCOMPARE(errors.messages,
                 QStringList{QString::fromStdString(MessageText(PngMessage::NoSuchPaletteEntry))});
        // After the failed draw the view shows only its background colour.
        QCOMPARE(shown.pixelColor(0, 0), Background(view));
    }
};

DRAXL_WINDOW_TEST_MAIN(ViewTest)
#include "ViewTest.moc"
