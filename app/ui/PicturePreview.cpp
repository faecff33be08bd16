/*
 * Makes previews on a worker thread, one at a time. Request starts one at once or, while one runs,
 * abandons it and keeps the new order as the next. Done either starts that next order or reports
 * the finished run through Ready. Each run has its own shared abandoned flag.
 */
#include "app/ui/PicturePreview.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include "app/tool/ImageFiles.h"
#include "app/ui/ViewSurface.h"
#include "png/png.h"

namespace draxl {

namespace {

// Thrown from the reader's progress report to stop reading an abandoned file.
struct PreviewAbandoned {};

QRect FittedRect(QSize image, QSize box)
{
    QSize shown = image;
    if (shown.width() > box.width() || shown.height() > box.height())
        shown.scale(box, Qt::KeepAspectRatio);
    // Only a larger image is scaled, and every image is centred: 320 × 200 in 160 × 160 becomes
    // 160 × 100 at (0, 30), while 50 × 40 stays that size at (55, 60).
    return QRect(QPoint((box.width() - shown.width()) / 2, (box.height() - shown.height()) / 2),
                 shown);
}

// Any failure only means there is no preview: the dialog reports none.
TPicturePreview::Result MakePreview(const QString& path, QSize box, QColor background,
                                    const std::atomic<bool>& abandoned)
{
    TPicturePreview::Result result{path, {}, {}};
    try {
        TPNGObject image;
        image.OnProgress = [&abandoned](int32_t, int32_t) {
            // The reader checks the flag on each progress report, and throwing leaves it at once;
            // the catch below turns that into a result without pixels.
            if (abandoned) throw PreviewAbandoned{};
        };
        OpenSourceImage(image, QFile::encodeName(path).toStdString());
        if (abandoned) return result;
        result.imageSize = QSize(image.Width(), image.Height());
        result.pixels = RenderFitted(image, box, background);
    } catch (...) {
        result.pixels = QImage();
    }
    return result;
}

}  // namespace

QImage RenderFitted(TGraphic& graphic, QSize box, QColor background)
{
    const QRect rect = FittedRect(QSize(graphic.Width(), graphic.Height()), box);
    ViewSurface surface;
    // QRect's right() and bottom() are inclusive, so 1 is added to give the edges just past the
    // image: 160 × 100 at (0, 30) passes 0, 30, 160, 130.
    surface.Render(&graphic, {rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1},
                   {0, 0, box.width(), box.height()},
                   RGB(background.red(), background.green(), background.blue()));
    // The QImage only wraps the surface's buffer, which goes away with surface on return, so
    // copy() gives the image pixels of its own.
    return QImage(surface.Bits(), surface.Width(), surface.Height(), surface.Stride(),
                  QImage::Format_RGB32)
        .copy();
}

TPicturePreview::TPicturePreview(QObject* parent) : QObject(parent)
{
    connect(&watcher_, &QFutureWatcher<Result>::finished, this, &TPicturePreview::Done);
}

TPicturePreview::~TPicturePreview()
{
    Cancel();
    watcher_.waitForFinished();
}

void TPicturePreview::Request(const QString& path, QSize box, QColor background)
{
    Order order{path, box, background};
    if (!Running()) {
        Start(std::move(order));
        return;
    }
    *abandoned_ = true;
    // Only the newest order waits, so a further request while one runs replaces the waiting one.
    next_ = std::move(order);
}

void TPicturePreview::Cancel()
{
    // abandoned_ stays null until the first Start.
    if (abandoned_) *abandoned_ = true;
    next_.reset();
}

void TPicturePreview::Start(Order order)
{
    abandoned_ = std::make_shared<std::atomic<bool>>(false);
    watcher_.setFuture(QtConcurrent::run([order = std::move(order), abandoned = abandoned_] {
        return MakePreview(order.path, order.box, order.background, *abandoned);
    }));
}

// At most one preview is made at a time; the newest request waits for it.
void TPicturePreview::Done()
{
    // The flag is read here because Start below replaces abandoned_ with the next run's flag.
    const bool abandoned = *abandoned_;
    const Result result = watcher_.result();
    if (next_) {
        Start(*std::exchange(next_, std::nullopt));
        return;
    }
    if (!abandoned) emit Ready(result);
}

}  // namespace draxl
