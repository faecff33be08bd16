// A view that holds a picture and draws it through the library, repainting
// only the areas Qt asks for. The image sits at the top left at its own size.
#pragma once

#include <QWidget>

#include "app/tool/ViewSurface.h"
#include "png/png.h"

namespace draxl {

class TImageView : public QWidget {
    Q_OBJECT
public:
    explicit TImageView(QWidget* parent);

    const TPicture& Picture() const { return picture_; }
    // Keeps the view's own copy of graphic (null empties the view) and repaints.
    void SetGraphic(const TGraphic* graphic);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect ImageRect() const;
    void Render(const QRect& area);
    void DrawingFailed(const std::exception& error);

    TPicture picture_;
    ViewSurface surface_;
    bool drawingFailed_ = false;
};

}  // namespace draxl
