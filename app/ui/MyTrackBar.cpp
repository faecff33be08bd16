/*
 * Passes each mouse release to QSlider first, then emits OnMouseUp.
 */
#include "app/ui/MyTrackBar.h"

namespace draxl {

TMyTrackBar::TMyTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

void TMyTrackBar::mouseReleaseEvent(QMouseEvent* event)
{
    QSlider::mouseReleaseEvent(event);
    emit OnMouseUp();
}

}  // namespace draxl
