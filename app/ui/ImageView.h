// A view that draws an image through the library, repainting only the areas
// Qt asks for, which inside a scroll area are the visible ones. The image
// sits at the top left, scaled by the view's zoom, over a chosen background.
// It is a picture the view holds, or parts of an image someone else holds,
// asked for as the visible area and the zoom change.
#pragma once

#include <QWidget>
#include <functional>

#include "app/session/ViewPreview.h"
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

    // What to draw of an image at a place of the view; its graphic stays
    // valid until the next call.
    using PartSource = std::function<ViewPart(const ViewPlace& place)>;
    // Shows an image of imageSize (empty: none) from the parts source gives,
    // in place of a picture of its own, and repaints.
    void ShowParts(QSize imageSize, PartSource source);
    // What the view draws now of the image: the part for its visible area.
    ViewPart VisiblePart();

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
    ViewPlace VisiblePlace() const;
    void Render(const QRect& area, const ViewPart& part);
    void DrawingFailed(const std::exception& error);

    TPicture picture_;
    PartSource parts_;
    QSize partsImageSize_;
    ViewSurface surface_;
    double zoom_ = 1.0;
    ViewBackground background_ = ViewBackground::Window;
    bool drawingFailed_ = false;
};

}  // namespace draxl
