// The scrollable view of the image: its zoom steps, the Fit and 1:1 modes,
// zooming about the view's centre by command and about the pointer with
// Ctrl+wheel, and refitting when its own size changes. Zoomed, an image
// smaller than the view sits in its centre; at 1:1 every image starts at the
// view's top left.
#pragma once

#include <QScrollArea>
#include <optional>

#include "app/ui/ImageView.h"

namespace draxl {

enum class ZoomMode { ActualSize, Fit };

class TZoomView : public QScrollArea {
    Q_OBJECT
public:
    explicit TZoomView(QWidget* parent);

    TImageView* Image() const { return image_; }
    double Zoom() const { return image_->Zoom(); }
    // The mode a new image opens at: the last of Fit to Window and Actual
    // Size chosen. Until one is chosen, images open at 1:1 where they fit
    // and fitted where they do not.
    void SetNewImageMode(ZoomMode mode)
    {
        newImageMode_ = mode;
        modeChosen_ = true;
    }

    void ZoomIn();
    void ZoomOut();
    void ActualSize();
    void FitToWindow();
    // Shows the image just handed to the view at the new image mode, from
    // its top left; whether it was fitted only because it is larger than
    // the view.
    bool ShowNewImage();

signals:
    void ZoomChanged(double zoom);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // One step of zoom in or out, about anchor as SetZoom takes it.
    void ZoomStep(bool in, std::optional<QPointF> anchor = {});
    // Zooms about anchor, a point of the viewport that keeps showing the
    // same image point; without one, about the viewport's centre.
    void SetZoom(double zoom, std::optional<QPointF> anchor = {});
    QPointF ViewportCentre() const;
    double FitZoom() const;
    void ShowAtZoom(double zoom);

    TImageView* image_;
    ZoomMode newImageMode_ = ZoomMode::ActualSize;
    bool modeChosen_ = false;
    // A fitted image is fitted again when the view's size changes, until
    // zoomed by hand.
    bool fitting_ = false;
};

}  // namespace draxl
