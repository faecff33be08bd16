/*
 * Builds the cleanup controls and keeps options_ in step with them. The constructor adds the fill
 * rules to the list, puts both controls in row and loads the remembered fill colour. A choice
 * reaches FillChosen through activated, or through the event filter, which steps the closed list
 * with browsing_ set so that Fill… keeps its colour, and which calls it directly for Enter on
 * Fill…. FillChosen opens the colour dialog through ChooseFillColour when one is needed. Each
 * change the user makes emits Changed with the whole options_, and ShowAvailability redoes enabled
 * states and tips whenever a flag or reason changes.
 */
#include "app/ui/CleanupControl.h"

#include <QAbstractItemView>
#include <QBoxLayout>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QKeyEvent>
#include <QScopedValueRollback>

#include "app/tool/CleanupRules.h"
#include "app/ui/Settings.h"

namespace draxl {

namespace {

const QString kFillColourKey = QStringLiteral("fillColour");

}  // namespace

TCleanupControl::TCleanupControl(QWidget* parent, QBoxLayout* row)
    : QObject(parent), fillBox_(new QComboBox(parent)), binaryAlphaBox_(new QCheckBox(parent))
{
    fillBox_->setObjectName(QStringLiteral("HiddenFillBox"));
    // Only fill rules become items, each holding its HiddenFill as an int, which findData and
    // currentData later match against.
    for (const CleanupRule& rule : CleanupRules())
        if (IsFillRule(rule)) fillBox_->addItem(tr(rule.label), int(rule.fill));
    fillBox_->setAccessibleName(tr("Below the threshold"));
    fillBox_->setToolTip(
        tr("Below the threshold: blacken the colour, fill it with a colour, bleed the nearest "
           "visible colours into it, or clear the pixel to transparent black"));
    fillBox_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The filter sees wheel and key events before the box does, which is what lets eventFilter
    // step the list itself.
    fillBox_->installEventFilter(this);
    row->addWidget(fillBox_);
    // activated, not currentIndexChanged: choosing Fill… again picks
    // another colour.
    connect(fillBox_, &QComboBox::activated, this, &TCleanupControl::FillChosen);

    binaryAlphaBox_->setObjectName(QStringLiteral("BinaryAlphaBox"));
    // Space compares in this window, so the box is toggled by its letter.
    binaryAlphaBox_->setText(tr(ModifierRule(&CleanupOptions::binaryAlpha).label));
    row->addWidget(binaryAlphaBox_);
    QWidget::setTabOrder(fillBox_, binaryAlphaBox_);
    connect(binaryAlphaBox_, &QCheckBox::toggled, this, [this](bool binary) {
        options_.binaryAlpha = binary;
        emit Changed(options_);
    });

    // A missing key gives 0; the mask keeps the 24 colour bits and drops any alpha byte in the
    // stored value.
    options_.colour = TSettings().value(kFillColourKey, 0).toUInt() & 0xFFFFFF;
    // Runs after the items exist, so that findData can find the item to put the swatch on.
    ShowFillColour();
    ShowAvailability();
}

QWidget* TCleanupControl::First() const
{
    return fillBox_;
}

void TCleanupControl::SetEnabled(bool enabled, const QString& why)
{
    enabled_ = enabled;
    whyDisabled_ = why;
    ShowAvailability();
}

void TCleanupControl::SetBinaryAlphaEnabled(bool enabled, const QString& why)
{
    binaryAlphaEnabled_ = enabled;
    whyBinaryAlphaDisabled_ = why;
    ShowAvailability();
}

void TCleanupControl::ShowAvailability()
{
    auto tip = [](bool enabled, const QString& why, const QString& tip) {
        // The reason replaces the usual tip only when the control is disabled and a reason was
        // given; an empty reason keeps the usual tip.
        return enabled || why.isEmpty() ? tip : why;
    };
    fillBox_->setEnabled(enabled_);
    fillBox_->setToolTip(
        tip(enabled_, whyDisabled_,
            tr("Below the threshold: blacken the colour, fill it with a colour (Enter on Fill… "
               "chooses it), bleed the nearest visible colours into it, or clear the pixel to "
               "transparent black")));
    // When the whole control is off, its reason is shown on the box as well, in place of the box's
    // own reason.
    const bool binaryAlpha = enabled_ && binaryAlphaEnabled_;
    binaryAlphaBox_->setEnabled(binaryAlpha);
    binaryAlphaBox_->setToolTip(
        tip(binaryAlpha, enabled_ ? whyBinaryAlphaDisabled_ : whyDisabled_,
            tr("Alpha below the threshold becomes 0, every other alpha 255")));
}

// The closed list's own stepping runs with browsing_ set, so that passing
// over Fill… does not open the dialog; Enter on Fill… opens it.
bool TCleanupControl::eventFilter(QObject* watched, QEvent* event)
{
    // With the popup open, the list's view handles its own keys and the filter lets everything
    // through.
    if (watched != fillBox_ || fillBox_->view()->isVisible()) return false;
    if (event->type() == QEvent::Wheel) {
        const QScopedValueRollback browsing(browsing_, true);
        // The call goes through QObject because QComboBox::event is protected; called directly, it
        // does not pass the filter again. Any activated it emits reaches FillChosen while
        // browsing_ is true.
        static_cast<QObject*>(fillBox_)->event(event);
        return true;
    }
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Enter on any other item gets the box's usual handling.
        if (fillBox_->currentData().toInt() != int(HiddenFill::Colour)) return false;
        FillChosen(fillBox_->currentIndex());
        return true;
    }
    if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp ||
        key == Qt::Key_PageDown || key == Qt::Key_Home || key == Qt::Key_End) {
        const QScopedValueRollback browsing(browsing_, true);
        static_cast<QObject*>(fillBox_)->event(event);
        return true;
    }
    return false;
}

// A cancelled colour dialog keeps the choice as it was.
void TCleanupControl::FillChosen(int index)
{
    const auto fill = static_cast<HiddenFill>(fillBox_->itemData(index).toInt());
    // While browsing, no dialog opens. A cancelled dialog puts the list back on the fill that is
    // in use.
    if (fill == HiddenFill::Colour && !browsing_ && !ChooseFillColour()) {
        fillBox_->setCurrentIndex(fillBox_->findData(int(options_.fill)));
        return;
    }
    // Picking Fill… from the open list after accepting a new colour still emits, because the
    // colour changed. Stepping onto the fill already in use emits nothing.
    if (fill == options_.fill && (fill != HiddenFill::Colour || browsing_)) return;
    options_.fill = fill;
    emit Changed(options_);
}

bool TCleanupControl::ChooseFillColour()
{
    QColorDialog dialog(QColor::fromRgb(options_.colour), fillBox_->window());
    dialog.setObjectName(QStringLiteral("FillColourDialog"));
    dialog.setWindowTitle(tr("Fill Colour"));
    if (dialog.exec() != QDialog::Accepted) return false;
    options_.colour = dialog.selectedColor().rgb() & 0xFFFFFF;
    // Only the colour is stored; the chosen fill is not.
    TSettings().setValue(kFillColourKey, options_.colour);
    ShowFillColour();
    return true;
}

// The Fill item shows its colour as a swatch.
void TCleanupControl::ShowFillColour()
{
    QPixmap swatch(12, 12);
    swatch.fill(QColor::fromRgb(options_.colour));
    fillBox_->setItemIcon(fillBox_->findData(int(HiddenFill::Colour)), QIcon(swatch));
}

}  // namespace draxl
