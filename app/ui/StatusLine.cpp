#include "app/ui/StatusLine.h"

#include <QColor>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QStatusBar>
#include <algorithm>

#include "app/tool/AlphaHistogram.h"
#include "app/tool/ThresholdEffect.h"
#include "png/png.h"

namespace draxl {

namespace {

// How long a note on the status line stays.
constexpr int kNoteMilliseconds = 15000;
// The job's text is cut short past this width, so the status line keeps
// room for the bar at the window's narrowest.
constexpr int kJobTextMaxWidth = 300;

const QString kSeparator = QStringLiteral("  ·  ");

// A line too long for its room ends in "…" where it is cut, so that it is
// plain that more follows (in the tooltip); text() stays whole.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect room = contentsRect();
        painter.drawText(room, static_cast<int>(alignment()),
                         fontMetrics().elidedText(text(), Qt::ElideRight, room.width()));
    }
};

QString ColourTypeName(uint8_t colourType)
{
    switch (colourType) {
        case 0:
            return TStatusLine::tr("grey");
        case 2:
            return TStatusLine::tr("RGB");
        case 3:
            return TStatusLine::tr("indexed");
        case 4:
            return TStatusLine::tr("grey + alpha");
        case 6:
            return TStatusLine::tr("RGBA");
        default:
            return QString::number(colourType);
    }
}

// What a step did to the pixels below the threshold, with %1 for their
// count, %2 for all pixels and %3 for the share.
QString CountText(const CleanupOptions& options)
{
    switch (options.fill) {
        case HiddenFill::Colour:
            return TStatusLine::tr("%1 of %2 pixels filled with %4 (%3 %)")
                .replace(QStringLiteral("%4"), QColor::fromRgb(options.colour).name());
        case HiddenFill::Bleed:
            return TStatusLine::tr("%1 of %2 pixels bled (%3 %)");
        case HiddenFill::Clear:
            return TStatusLine::tr("%1 of %2 pixels cleared (%3 %)");
        case HiddenFill::Blacken:
            break;
    }
    return TStatusLine::tr("%1 of %2 pixels blackened (%3 %)");
}

QString KindText(const TPNGObject& source)
{
    if (!source.HasHeader()) return {};
    const TChunkIHDR& header = source.HeaderChunk();
    return TStatusLine::tr("%1 × %2, %3, %4-bit")
        .arg(header.Width)
        .arg(header.Height)
        .arg(ColourTypeName(header.ColorType))
        .arg(header.BitDepth);
}

QString StepText(const CleanupResult& result, const CleanupOptions& options, bool alphaKept)
{
    const double share = 100.0 * double(result.hiddenPixels) / double(result.pixels);
    QString text =
        CountText(options).arg(result.hiddenPixels).arg(result.pixels).arg(share, 0, 'f', 1);
    if (options.binaryAlpha && alphaKept) text += TStatusLine::tr(", alpha made binary");
    return text + kSeparator +
           (alphaKept ? TStatusLine::tr("Save keeps the alpha channel")
                      : TStatusLine::tr("Save writes RGB without alpha (last change by keyboard)"));
}

}  // namespace

TStatusLine::TStatusLine(QStatusBar* bar)
    : QObject(bar),
      bar_(bar),
      effectLine_(new ElidedLabel(bar)),
      pixelLabel_(new QLabel(bar)),
      zoomLabel_(new QLabel(bar)),
      jobLabel_(new QLabel(bar)),
      jobProgress_(new QProgressBar(bar))
{
    effectLine_->setObjectName(QStringLiteral("EffectLine"));
    // A long line is cut rather than pushing the job's bar out of the window.
    effectLine_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bar->addWidget(effectLine_, 1);
    pixelLabel_->setObjectName(QStringLiteral("PixelLabel"));
    bar->addPermanentWidget(pixelLabel_);
    zoomLabel_->setObjectName(QStringLiteral("ZoomLabel"));
    bar->addPermanentWidget(zoomLabel_);
    ShowZoom(1.0);
    jobLabel_->setObjectName(QStringLiteral("JobLabel"));
    bar->addPermanentWidget(jobLabel_);
    jobProgress_->setObjectName(QStringLiteral("JobProgress"));
    jobProgress_->setFormat(QStringLiteral("%p%"));
    bar->addPermanentWidget(jobProgress_);
}

void TStatusLine::ShowEffect(const TPNGObject& source, const CleanupResult& result,
                             const CleanupOptions& options, bool alphaKept)
{
    QString text = KindText(source);
    if (result.status == CleanupStatus::Applied && result.pixels > 0)
        text += kSeparator + StepText(result, options, alphaKept);
    if (result.status == CleanupStatus::PaletteNoBleed) {
        text += kSeparator +
                tr("Bleed cannot apply to an indexed image, whose colours belong to its palette: "
                   "the image is left as opened. Choose Blacken, Fill or Clear.");
    }
    if (result.status == CleanupStatus::BleedTooLarge) {
        text += kSeparator + tr("This image is too large to bleed in the memory available: the "
                                "image is left as opened. Choose Blacken, Fill or Clear.");
    }
    if (EffectOf(source) == ThresholdEffect::NoAlpha) {
        text += kSeparator;
        text += source.TransparencyKind() == TransparencyKind::Binary
                    ? tr("This image has only a transparent colour, no alpha channel: the "
                         "threshold leaves it as it is.")
                    : tr("This image has no alpha channel: the threshold leaves it as it is.");
    }
    effectLine_->setText(text);
    effectLine_->setToolTip(text);
}

void TStatusLine::ShowPixel(const TPNGObject& image, QPoint pixel)
{
    if (pixel.x() < 0 || !image.HasHeader() || pixel.x() >= image.Width() ||
        pixel.y() >= image.Height()) {
        pixelLabel_->clear();
        return;
    }
    const COLORREF colour = image.ReadPixel(pixel.x(), pixel.y());
    pixelLabel_->setText(tr("%1, %2: R %3 G %4 B %5 A %6")
                             .arg(pixel.x())
                             .arg(pixel.y())
                             .arg(GetRValue(colour))
                             .arg(GetGValue(colour))
                             .arg(GetBValue(colour))
                             .arg(AlphaAt(image, pixel.x(), pixel.y())));
}

void TStatusLine::ShowZoom(double zoom)
{
    zoomLabel_->setText(tr("Zoom %1 %").arg(qRound(zoom * 1000) / 10.0));
}

void TStatusLine::ShowNote(const QString& note)
{
    bar_->showMessage(note, kNoteMilliseconds);
}

void TStatusLine::SetBusy(bool busy)
{
    jobLabel_->setVisible(busy);
    jobProgress_->setVisible(busy);
    pixelLabel_->setVisible(!busy);
    zoomLabel_->setVisible(!busy);
}

void TStatusLine::ShowJobText(const QString& text, const QString& fileName)
{
    const QString bare = text.arg(QString());
    const int room = kJobTextMaxWidth - jobLabel_->fontMetrics().horizontalAdvance(bare);
    const QString name = jobLabel_->fontMetrics().elidedText(QFileInfo(fileName).fileName(),
                                                             Qt::ElideMiddle, std::max(room, 40));
    jobLabel_->setText(text.arg(name));
}

void TStatusLine::ShowJobProgress(int done, int total)
{
    jobProgress_->setRange(0, total);
    jobProgress_->setValue(done);
}

void TStatusLine::ShowJobWorking()
{
    jobProgress_->setRange(0, 0);
}

}  // namespace draxl
