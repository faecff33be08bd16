// What happens to the pixels below the threshold, beside the slider: a list
// (Blacken, Fill… with a colour chosen in a dialog, Bleed, Clear) and the
// Binary alpha box. Blacken is chosen at start, whatever was chosen last
// time, so the tool always starts as the plain threshold; only the fill
// colour is remembered. Stepping through the closed list by keys or wheel
// fills with the last colour; the dialog opens when Fill… is picked from the
// open list or Enter is pressed on it.
#pragma once

#include <QObject>
#include <QString>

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
    // A disabled control shows why, where there is a reason to give.
    void SetEnabled(bool enabled, const QString& why = {});
    // Binary alpha can act only when the rest can and why does not hold.
    void SetBinaryAlphaEnabled(bool enabled, const QString& why);
    // The first of its controls, for the window's tab order.
    QWidget* First() const;

signals:
    // The user chose other options.
    void Changed(const CleanupOptions& options);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillChosen(int index);
    void ShowAvailability();
    bool ChooseFillColour();
    void ShowFillColour();

    QComboBox* fillBox_;
    QCheckBox* binaryAlphaBox_;
    CleanupOptions options_;
    bool enabled_ = true;
    QString whyDisabled_;
    bool binaryAlphaEnabled_ = true;
    QString whyBinaryAlphaDisabled_;
    bool browsing_ = false;  // the closed list steps under keys or the wheel
};

}  // namespace draxl
