// A view that holds a picture and draws it through the library, repainting
// only the areas Qt asks for. In its natural placement the image sits at the
// top left at its own size; fitted, it is scaled down into the view, centred.
#pragma once

#include <QWidget>

#include "app/tool/ViewSurface.h"
#include "platform/Graphics.h"

namespace draxl {

class TImageView : public QWidget {
    Q_OBJECT
public:
    enum class Placement { Natural, Fitted };

    explicit TImageView(QWidget* parent, Placement placement = Placement::Natural);

    const TPicture& Picture() const { return picture_; }
    // Keeps the view's own copy of graphic (null empties the view) and repaints.
    void SetGraphic(const TGraphic* graphic);
    // Loads the file into the picture by its extension and repaints; on an
    // error the view is empty and the error reaches the caller.
    void LoadFromFile(const QString& fileName);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect ImageRect() const;
    void Render(const QRect& area);
    void DrawingFailed(const std::exception& error);

    TPicture picture_;
    ViewSurface surface_;
    Placement placement_;
    bool drawingFailed_ = false;
};

}  // namespace draxl
