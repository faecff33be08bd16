// What happens to the pixels below the threshold, beside the slider: a list
// (Blacken, Fill… with a colour chosen in a dialog, Bleed, Clear) and the
// Binary alpha box. Blacken is chosen at start, whatever was chosen last
// time, so the tool always starts as the plain threshold; only the fill
// colour is remembered.
#pragma once

#include <QObject>

#include "app/tool/AlphaCleanup.h"

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QWidget;

namespace draxl {

// Its controls are children of parent, placed in row, so they line up with
// the slider beside them.
class TCleanupControl : public QObject {
    Q_OBJECT
public:
    TCleanupControl(QWidget* parent, QBoxLayout* row);

    const CleanupOptions& Options() const { return options_; }
    void SetEnabled(bool enabled);
    // The first of its controls, for the window's tab order.
    QWidget* First() const;

signals:
    // The user chose other options.
    void Changed(const CleanupOptions& options);

private:
    void FillChosen(int index);
    bool ChooseFillColour();
    void ShowFillColour();

    QComboBox* fillBox_;
    QCheckBox* binaryAlphaBox_;
    CleanupOptions options_;
};

}  // namespace draxl
