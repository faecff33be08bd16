#include "app/ui/CleanupControl.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>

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
    for (const CleanupRule& rule : CleanupRules())
        if (IsFillRule(rule)) fillBox_->addItem(tr(rule.label), int(rule.fill));
    fillBox_->setAccessibleName(tr("Below the threshold"));
    fillBox_->setToolTip(
        tr("Below the threshold: blacken the colour, fill it with a colour, bleed the nearest "
           "visible colours into it, or clear the pixel to transparent black"));
    fillBox_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    row->addWidget(fillBox_);
    // activated, not currentIndexChanged: choosing Fill… again picks
    // another colour.
    connect(fillBox_, &QComboBox::activated, this, &TCleanupControl::FillChosen);

    binaryAlphaBox_->setObjectName(QStringLiteral("BinaryAlphaBox"));
    binaryAlphaBox_->setText(tr(ModifierRule(&CleanupOptions::binaryAlpha).label));
    binaryAlphaBox_->setToolTip(tr("Alpha below the threshold becomes 0, every other alpha 255"));
    row->addWidget(binaryAlphaBox_);
    QWidget::setTabOrder(fillBox_, binaryAlphaBox_);
    connect(binaryAlphaBox_, &QCheckBox::toggled, this, [this](bool binary) {
        options_.binaryAlpha = binary;
        emit Changed(options_);
    });

    options_.colour = TSettings().value(kFillColourKey, 0).toUInt() & 0xFFFFFF;
    ShowFillColour();
}

QWidget* TCleanupControl::First() const
{
    return fillBox_;
}

void TCleanupControl::SetEnabled(bool enabled)
{
    fillBox_->setEnabled(enabled);
    binaryAlphaBox_->setEnabled(enabled);
}

// A cancelled colour dialog keeps the choice as it was.
void TCleanupControl::FillChosen(int index)
{
    const auto fill = static_cast<HiddenFill>(fillBox_->itemData(index).toInt());
    if (fill == HiddenFill::Colour && !ChooseFillColour()) {
        fillBox_->setCurrentIndex(fillBox_->findData(int(options_.fill)));
        return;
    }
    if (fill == options_.fill && fill != HiddenFill::Colour) return;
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
