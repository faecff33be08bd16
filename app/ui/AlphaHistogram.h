// A thin strip, labelled, that shows how many pixels have each alpha value,
// on a log scale, with the threshold marked, so that the user sees where a
// cut falls.
// It sits in the title row of the slider's group box, right of the caption,
// where the box has room to spare at any width of the window; its parent is
// the box's.
#pragma once

#include <QWidget>
#include <optional>
#include <utility>

#include "app/tool/AlphaHistogram.h"

class QGroupBox;
class QLabel;

namespace draxl {

class TAlphaHistogram : public QWidget {
    Q_OBJECT
public:
    // box must have a parent; widestCaption is the longest caption box
    // shows, which the strip leaves room for.
    TAlphaHistogram(QGroupBox* box, const QString& widestCaption);

    // The counts of a new image; none for an image without alpha, which the
    // strip then says.
    void SetCounts(const std::optional<AlphaCounts>& counts);
    void SetThreshold(int threshold);
    int Threshold() const { return threshold_; }

    // The bars' area, and the alpha value drawn at column x of the strip
    // (-1 outside the bars); where several values share a column, the last.
    QRect BarsRect() const;
    int ValueAt(int x) const;
    // The column where the bar of value starts; the threshold is marked there.
    int ColumnOf(int value) const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    enum class Content { Nothing, NoAlpha, Counts };

    void Place();
    // The natural logs of the counts at the strip's bottom and top.
    std::pair<double, double> LogRange() const;
    QString ToolTipAt(int x) const;

    QGroupBox* box_;
    QLabel* label_;  // names the strip, left of it
    QString widestCaption_;
    Content content_ = Content::Nothing;
    AlphaCounts counts_{};
    int threshold_ = 0;
};

}  // namespace draxl
