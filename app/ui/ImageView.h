// A view that holds a picture and draws it through the library, repainting
// only the areas Qt asks for, which inside a scroll area are the visible
// ones. The image sits at the top left, scaled by the view's zoom, over a
// chosen background.
#pragma once

#include <QWidget>

#include "app/ui/ViewSurface.h"
#include "png/png.h"

namespace draxl {

enum class ViewBackground { Window, Checkerboard, Black, White };

class TImageView : public QWidget {
    Q_OBJECT
public:
    explicit TImageView(QWidget* parent);

    const TPicture& Picture() const { return picture_; }
    // Keeps the view's own copy of graphic (null empties the view) and repaints.
    void SetGraphic(const TGraphic* graphic);

    // The image's own size, unscaled (empty without an image).
    QSize ImageSize() const;
    double Zoom() const { return zoom_; }
    // Scales the image by zoom and sizes the view to it.
    void SetZoom(double zoom);
    ViewBackground Background() const { return background_; }
    void SetBackground(ViewBackground background);

signals:
    // The image pixel under the pointer, or (-1, -1) off the image.
    void PointerMoved(QPoint pixel);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QRect ImageRect() const;
    void Render(const QRect& area);
    void DrawingFailed(const std::exception& error);

    TPicture picture_;
    ViewSurface surface_;
    double zoom_ = 1.0;
    ViewBackground background_ = ViewBackground::Window;
    bool drawingFailed_ = false;
};

}  // namespace draxl
