#include "app/ui/ImageView.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>

#include "app/tool/ThresholdTool.h"
#include "app/ui/Application.h"

namespace draxl {

namespace {

TRect ToTRect(const QRect& rect)
{
    return {rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

}  // namespace

TImageView::TImageView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Copying into the graphic already held lets it reuse its planes, so a
// slider step costs no fresh memory.
void TImageView::SetGraphic(const TGraphic* graphic)
{
    drawingFailed_ = false;
    update();
    TGraphic* held = picture_.Graphic();
    if (graphic == nullptr || held == nullptr || held->ClassName() != graphic->ClassName()) {
        picture_.SetGraphic(graphic);
        ApplyViewGamma(picture_.Graphic());
        return;
    }
    try {
        held->CopyFrom(graphic);
        ApplyViewGamma(held);
    } catch (...) {
        picture_.SetGraphic(nullptr);  // never show half a copy
        throw;
    }
}

QRect TImageView::ImageRect() const
{
    const TGraphic* graphic = picture_.Graphic();
    if (graphic == nullptr || graphic->IsEmpty()) return {};
    return QRect(0, 0, graphic->Width(), graphic->Height());
}

void TImageView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    for (const QRect& area : event->region()) {
        Render(area);
        const QImage pixels(surface_.Bits(), surface_.Width(), surface_.Height(), surface_.Stride(),
                            QImage::Format_RGB32);
        painter.drawImage(area.topLeft(), pixels);
    }
}

// A picture that fails to draw is not drawn again until another one comes:
// otherwise every repaint would raise the same error.
void TImageView::Render(const QRect& area)
{
    const QColor background = palette().color(backgroundRole());
    const COLORREF colour = RGB(background.red(), background.green(), background.blue());
    TGraphic* graphic = drawingFailed_ ? nullptr : picture_.Graphic();
    try {
        surface_.Render(graphic, ToTRect(ImageRect()), ToTRect(area), colour);
    } catch (const std::exception& error) {
        DrawingFailed(error);
        surface_.Render(nullptr, {}, ToTRect(area), colour);
    }
}

// The error box is modal: opened inside a paint it would paint recursively,
// so it is shown once this paint is over.
void TImageView::DrawingFailed(const std::exception& error)
{
    drawingFailed_ = true;
    const QString message = QString::fromUtf8(error.what());
    QMetaObject::invokeMethod(
        this, [this, message] { TApplication::ShowError(message, window()); },
        Qt::QueuedConnection);
}

}  // namespace draxl
