/*
 * Fills the window's status bar: the effect line on the left, and at the right the pixel values,
 * Save's rule, the zoom, and a job's text and bar. ShowEffect builds the effect line from the
 * image's header, the frame and the last step's result, and decides whether Save's rule shows.
 * SetBusy swaps the pixel and zoom labels for the job's parts and back, and keeps Save's rule
 * hidden while busy. Notes use QStatusBar's timed messages, which cover the effect line but not
 * the permanent parts, and the bar's tooltip is cleared when a note ends.
 */
#include "app/ui/StatusLine.h"

#include <QColor>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QStatusBar>
#include <algorithm>

#include "app/tool/AlphaHistogram.h"
#include "app/tool/CleanupRules.h"
#include "app/tool/PixelSamples.h"
#include "app/tool/ThresholdEffect.h"
#include "app/ui/Application.h"
#include "png/png.h"

namespace draxl {

namespace {

// How long a note on the status line stays.
constexpr int kNoteMilliseconds = 15000;
// The job's text is cut short past this width, so the status line keeps
// room for the bar at the window's narrowest.
constexpr int kJobTextMaxWidth = 300;

constexpr int kPixelMinWidth = 40;

const QString kSeparator = QStringLiteral("  ·  ");

// A line too long for its room ends in "…" where it is cut, so that it is
// plain that more follows (in the tooltip); text() stays whole.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Drawing the text here replaces QLabel's own painting, so only the visible line is cut
        // while text() and the tooltip keep all of it.
        QPainter painter(this);
        const QRect room = contentsRect();
        painter.drawText(room, static_cast<int>(alignment()),
                         fontMetrics().elidedText(text(), Qt::ElideRight, room.width()));
    }
};

QString ColourTypeName(uint8_t colourType)
{
    // The codes are PNG's colour types, and any other code is shown as its number.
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
    // %4 is filled by a plain replace with the colour as #rrggbb, so the three-argument arg in
    // StepText fills only %1 to %3.
    return TStatusLine::tr(RuleOf(options.fill).statusText)
        .replace(QStringLiteral("%4"), QColor::fromRgb(options.colour).name());
}

QString KindText(const TPNGObject& source)
{
    // An image without a header has no kind to give, and the line starts empty.
    if (!source.HasHeader()) return {};
    const TChunkIHDR& header = source.HeaderChunk();
    return TStatusLine::tr("%1 × %2, %3, %4-bit")
        .arg(header.Width)
        .arg(header.Height)
        .arg(ColourTypeName(header.ColorType))
        .arg(header.BitDepth);
}

// Numbers as the window's language writes them (a decimal comma in Russian).
QString StepText(const CleanupResult& result, const CleanupOptions& options, bool alphaKept)
{
    const QLocale locale;
    // result.pixels is above 0 here, because ShowEffect calls this only when it is. For example,
    // 250 of 1000 pixels gives 25.0, written 25,0 in Russian.
    const double share = 100.0 * double(result.hiddenPixels) / double(result.pixels);
    QString text = CountText(options).arg(locale.toString(qulonglong(result.hiddenPixels)),
                                          locale.toString(qulonglong(result.pixels)),
                                          locale.toString(share, 'f', 1));
    // %n picks the plural form for the number of frames.
    if (result.frames > 0) text += TStatusLine::tr(" in %n frames", "", int(result.frames));
    if (options.binaryAlpha && alphaKept)
        text += TStatusLine::tr(ModifierRule(&CleanupOptions::binaryAlpha).statusText);
    return text;
}

// Short, as it must stay whole at the window's narrowest; the tooltip says why.
void SetSaveRule(QLabel* label, bool alphaKept)
{
    label->setText(alphaKept ? TStatusLine::tr("Save: with alpha")
                             : TStatusLine::tr("Save: RGB, no alpha"));
    label->setToolTip(alphaKept ? TStatusLine::tr("Save keeps the alpha channel")
                                : TStatusLine::tr("Save writes RGB without alpha (last change by "
                                                  "keyboard); release the mouse on the slider "
                                                  "to keep the alpha"));
}

}  // namespace

TStatusLine::TStatusLine(QStatusBar* bar)
    : QObject(bar),
      bar_(bar),
      effectLine_(new ElidedLabel(bar)),
      pixelLabel_(new ElidedLabel(bar)),
      saveRuleLabel_(new QLabel(bar)),
      zoomLabel_(new QLabel(bar)),
      jobLabel_(new QLabel(bar)),
      jobProgress_(new QProgressBar(bar))
{
    effectLine_->setObjectName(QStringLiteral("EffectLine"));
    // A long line is cut rather than pushing the job's bar out of the window.
    effectLine_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Stretch 1 gives the effect line whatever room the permanent parts leave.
    bar->addWidget(effectLine_, 1);
    pixelLabel_->setObjectName(QStringLiteral("PixelLabel"));
    // Long values give way to what Save writes rather than widen the window.
    pixelLabel_->setMinimumWidth(kPixelMinWidth);
    bar->addPermanentWidget(pixelLabel_);
    saveRuleLabel_->setObjectName(QStringLiteral("SaveRuleLabel"));
    // Save's rule stays hidden until ShowEffect finds a step applied.
    saveRuleLabel_->hide();
    bar->addPermanentWidget(saveRuleLabel_);
    zoomLabel_->setObjectName(QStringLiteral("ZoomLabel"));
    bar->addPermanentWidget(zoomLabel_);
    // Gives the label its first text, 100 %.
    ShowZoom(1.0);
    jobLabel_->setObjectName(QStringLiteral("JobLabel"));
    bar->addPermanentWidget(jobLabel_);
    jobProgress_->setObjectName(QStringLiteral("JobProgress"));
    jobProgress_->setFormat(QStringLiteral("%p%"));
    bar->addPermanentWidget(jobProgress_);
    // A note's tooltip (the chunks an open dropped) goes with the note.
    connect(bar, &QStatusBar::messageChanged, this, [bar](const QString& message) {
        // An empty message means the note timed out or was cleared, so its tooltip goes with it,
        // while a new note keeps the tooltip until its caller sets one.
        if (message.isEmpty()) bar->setToolTip({});
    });
}

void TStatusLine::ShowEffect(const TPNGObject& source, const CleanupResult& result,
                             const CleanupOptions& options, bool alphaKept, FramePlace frame)
{
    QString text = KindText(source);
    // Only an animation of more than one frame shows its place, counted from 1: shown 0 of count 3
    // reads frame 1 of 3.
    if (frame.count > 1)
        text += kSeparator + tr("frame %1 of %2").arg(frame.shown + 1).arg(frame.count);
    // A step that applied to no pixels adds nothing and leaves Save's rule hidden.
    const bool stepApplied = result.status == CleanupStatus::Applied && result.pixels > 0;
    if (stepApplied) text += kSeparator + StepText(result, options, alphaKept);
    SetSaveRule(saveRuleLabel_, alphaKept);
    // Remembered so that SetBusy(false) can show the rule again after a job.
    saveRuleShown_ = stepApplied;
    saveRuleLabel_->setVisible(saveRuleShown_ && !busy_);
    // These statuses explain why the image was left as opened, after any text from the step.
    if (result.status == CleanupStatus::PaletteNoBleed) {
        text += kSeparator +
                tr("Bleed cannot apply to an indexed image, whose colours belong to its palette: "
                   "the image is left as opened. Choose Blacken, Fill or Clear.");
    }
    if (result.status == CleanupStatus::BleedTooLarge) {
        text += kSeparator + tr("This image is too large to bleed in the memory available: the "
                                "image is left as opened. Choose Blacken, Fill or Clear.");
    }
    // An image without an alpha channel gets a note on why the threshold changes nothing, with its
    // own wording when it has only a transparent colour.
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
    // A negative x, as in (-1, -1), a point right of or below the image, or an image without a
    // header clears the label.
    if (pixel.x() < 0 || !image.HasHeader() || pixel.x() >= image.Width() ||
        pixel.y() >= image.Height()) {
        pixelLabel_->clear();
        return;
    }
    ShowPixel(pixel, SamplesAt(image, pixel.x(), pixel.y()));
}

void TStatusLine::ShowPixel(QPoint pixel, const PixelSamples& samples)
{
    if (pixel.x() < 0) {
        pixelLabel_->clear();
        return;
    }
    pixelLabel_->setText(tr("%1, %2: %3 %4 %5 %6")
                             .arg(pixel.x())
                             .arg(pixel.y())
                             .arg(samples.red)
                             .arg(samples.green)
                             .arg(samples.blue)
                             .arg(samples.alpha));
    // maximum tells 8-bit samples from 16-bit ones, so the tooltip gives the range the numbers are
    // in.
    pixelLabel_->setToolTip(
        samples.maximum == 255
            ? tr("Red, green, blue and alpha, 0 to 255")
            : tr("Red, green, blue and alpha as the file holds them, 0 to 65535"));
}

void TStatusLine::ShowZoom(double zoom)
{
    // The zoom is rounded to a tenth of a percent in the locale's decimal sign: 0.3333 gives
    // 333.3, rounded to 333, shown as 33.3 %.
    zoomLabel_->setText(tr("Zoom %1 %").arg(QLocale().toString(qRound(zoom * 1000) / 10.0)));
}

void TStatusLine::ShowDroppedChunks(const std::vector<std::string>& notes)
{
    QStringList lines;
    for (const std::string& note : notes) lines << QString::fromStdString(note);
    // %n picks the singular or plural form for the number of notes.
    ShowNote(tr("Dropped %n chunk(s) to keep the file valid", nullptr, int(notes.size())));
    // Set after the note, the tooltip lasts until messageChanged reports that the note is gone.
    bar_->setToolTip(TApplication::ShownMessage(lines.join(u'\n')));
}

void TStatusLine::ShowSaved(const QString& fileName, qint64 bytes,
                            const std::vector<std::string>& staleChunks)
{
    QString note =
        tr("Saved %1 (%2)").arg(QFileInfo(fileName).fileName(), QLocale().formattedDataSize(bytes));
    if (!staleChunks.empty()) {
        QStringList types;
        for (const std::string& type : staleChunks) types << QString::fromStdString(type);
        const QString dropped =
            types.size() == 1 ? tr("Dropped chunk %1, which describes the image before the change")
                              : tr("Dropped chunks %1, which describe the image before the change");
        note += kSeparator + dropped.arg(types.join(QStringLiteral(", ")));
    }
    ShowNote(note);
    if (!staleChunks.empty()) bar_->setToolTip(note);  // whole where the line cuts it
}

void TStatusLine::ShowNote(const QString& note)
{
    // A newer note replaces the one shown, and each one lasts kNoteMilliseconds unless it is
    // replaced.
    bar_->showMessage(note, kNoteMilliseconds);
}

void TStatusLine::SetBusy(bool busy)
{
    jobLabel_->setVisible(busy);
    jobProgress_->setVisible(busy);
    pixelLabel_->setVisible(!busy);
    zoomLabel_->setVisible(!busy);
    // Save's rule comes back after a job only if the last ShowEffect showed it.
    saveRuleLabel_->setVisible(!busy && saveRuleShown_);
    // busy_ lets ShowEffect keep the rule hidden while a job runs.
    busy_ = busy;
}

void TStatusLine::ShowJobText(const QString& text, const QString& fileName)
{
    // The text with an empty name measures how much room the name has left.
    const QString bare = text.arg(QString());
    // For example, a bare text 180 pixels wide leaves 120 pixels for the name; with less than 40
    // pixels left, 40 are used anyway.
    const int room = kJobTextMaxWidth - jobLabel_->fontMetrics().horizontalAdvance(bare);
    // ElideMiddle keeps both the start of a long name and its extension, and a name that fits is
    // shown unchanged.
    const QString name = jobLabel_->fontMetrics().elidedText(QFileInfo(fileName).fileName(),
                                                             Qt::ElideMiddle, std::max(room, 40));
    jobLabel_->setText(text.arg(name));
}

void TStatusLine::ShowJobProgress(int done, int total)
{
    // A total of 0 with done 0 puts the bar back in its busy mode, as ShowJobWorking does.
    jobProgress_->setRange(0, total);
    jobProgress_->setValue(done);
}

void TStatusLine::ShowJobWorking()
{
    // A range of 0 to 0 makes QProgressBar show a busy indicator instead of a measure.
    jobProgress_->setRange(0, 0);
}

}  // namespace draxl
