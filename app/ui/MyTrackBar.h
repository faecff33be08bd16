// The threshold slider: a slider that tells when a mouse button is released
// over it, which QSlider keeps to itself.
#pragma once

#include <QSlider>

namespace draxl {

class TMyTrackBar : public QSlider {
    Q_OBJECT
public:
    explicit TMyTrackBar(QWidget* parent);

signals:
    void OnMouseUp();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace draxl
