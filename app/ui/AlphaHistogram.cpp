#include "app/ui/AlphaHistogram.h"

#include <QGroupBox>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QLabel>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <span>

namespace draxl {

namespace {

constexpr int kCaptionGap = 8;  // between the caption and the strip
constexpr int kRightInset = 4;  // as the slider row's
constexpr int kValues = 256;

}  // namespace

TAlphaHistogram::TAlphaHistogram(QGroupBox* box, const QString& widestCaption)
    : QWidget(box->parentWidget()),
      box_(box),
      label_(new QLabel(tr("Alpha:"), box->parentWidget())),
      widestCaption_(widestCaption)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(tr("Alpha histogram"));
    label_->setObjectName(QStringLiteral("AlphaHistogramLabel"));
    label_->setToolTip(tr("Pixels per alpha value, on a log scale; the mark is the threshold"));
    box->installEventFilter(this);
    Place();
}

void TAlphaHistogram::SetCounts(const std::optional<AlphaCounts>& counts)
{
    content_ = counts ? Content::Counts : Content::NoAlpha;
    counts_ = counts.value_or(AlphaCounts{});
    update();
}

void TAlphaHistogram::SetThreshold(int threshold)
{
    threshold_ = std::clamp(threshold, 0, kValues - 1);
    update();
}

// The strip takes the box's title row right of the widest caption, reaching
// up to the top of the box's parent for height; a sibling of the box over
// its frame, as the box's layout has no room there.
void TAlphaHistogram::Place()
{
    QStyleOptionGroupBox option;
    option.initFrom(box_);
    option.text = widestCaption_;
    option.lineWidth = 1;
    option.textAlignment = box_->alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    const QRect label =
        box_->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box_);
    const QRect room = parentWidget()->contentsRect();
    const int labelLeft = box_->x() + label.right() + 1 + kCaptionGap;
    const int labelWidth = label_->sizeHint().width();
    const int left = labelLeft + labelWidth + kCaptionGap / 2;
    const int right = box_->geometry().right() - kRightInset;
    const int top = room.top() + 1;
    const int bottom = std::max(top + 4, box_->y() + box_->contentsRect().top() - 2);
    setGeometry(left, top, std::max(0, right + 1 - left), bottom - top);
    label_->setGeometry(labelLeft, box_->y() + label.top(), labelWidth, label.height());
    raise();
    label_->raise();
}

bool TAlphaHistogram::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == box_ &&
        (event->type() == QEvent::Resize || event->type() == QEvent::FontChange ||
         event->type() == QEvent::StyleChange))
        Place();
    return QWidget::eventFilter(watched, event);
}

QRect TAlphaHistogram::BarsRect() const
{
    return rect().adjusted(1, 1, -1, -1);
}

int TAlphaHistogram::ColumnOf(int value) const
{
    const QRect bars = BarsRect();
    return bars.left() + int(int64_t{value} * bars.width() / kValues);
}

// The last value whose bar starts at or before x: the largest v with
// v * width / 256 <= column.
int TAlphaHistogram::ValueAt(int x) const
{
    const QRect bars = BarsRect();
    if (bars.width() <= 0 || x < bars.left() || x > bars.right()) return -1;
    const int64_t column = x - bars.left();
    return int(std::min<int64_t>(((column + 1) * kValues + bars.width() - 1) / bars.width() - 1,
                                 kValues - 1));
}

// Each column shows the tallest of the values it holds, so a narrow strip
// keeps every spike. Heights are on a log scale from half the rarest count
// to the commonest, any pixel at least a line. Fully transparent and fully
// opaque pixels outnumber the rest by far in most images: the scale is set
// by the values between, and those two clip.
void TAlphaHistogram::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    const QRect bars = BarsRect();
    if (content_ == Content::NoAlpha) {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(bars, Qt::AlignCenter, tr("no alpha channel"));
        return;
    }
    if (content_ != Content::Counts || bars.isEmpty()) return;

    const auto [floor, ceiling] = LogRange();
    const double scale = bars.height() / std::max(ceiling - floor, 1.0);
    const QColor hidden = palette().color(QPalette::WindowText);
    QColor kept = hidden;
    kept.setAlphaF(0.45f);
    for (int value = 0; value < kValues; ++value) {
        if (counts_[value] == 0) continue;
        const int left = ColumnOf(value);
        const int width = std::max(1, ColumnOf(value + 1) - left);
        const int height = std::clamp(
            int(std::lround((std::log(double(counts_[value])) - floor) * scale)), 1,
            bars.height());
        painter.fillRect(left, bars.bottom() + 1 - height, width, height,
                         value < threshold_ ? hidden : kept);
    }
    painter.fillRect(ColumnOf(threshold_), rect().top(), 1, rect().height(),
                     palette().color(QPalette::Highlight));
}

std::pair<double, double> TAlphaHistogram::LogRange() const
{
    auto between = std::span(counts_).subspan(1, kValues - 2);
    if (std::all_of(between.begin(), between.end(), [](uint64_t n) { return n == 0; }))
        between = std::span(counts_);
    uint64_t fewest = UINT64_MAX, most = 0;
    for (uint64_t count : between) {
        if (count == 0) continue;
        fewest = std::min(fewest, count);
        most = std::max(most, count);
    }
    if (most == 0) return {0.0, 1.0};
    return {std::log(fewest / 2.0), std::log(double(most))};
}

bool TAlphaHistogram::event(QEvent* event)
{
    if (event->type() != QEvent::ToolTip) return QWidget::event(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QString text = ToolTipAt(help->pos().x());
    if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(help->globalPos(), text, this);
    }
    return true;
}

QString TAlphaHistogram::ToolTipAt(int x) const
{
    const int value = ValueAt(x);
    if (content_ != Content::Counts || value < 0) return {};
    if (counts_[value] == 1) return tr("alpha %1: 1 pixel").arg(value);
    return tr("alpha %1: %2 pixels").arg(value).arg(counts_[value]);
}

}  // namespace draxl
