#include "app/ui/ImageView.h"

#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "app/tool/ThresholdTool.h"
#include "app/ui/Application.h"

namespace draxl {

namespace {

TRect ToTRect(const QRect& rect)
{
    return {rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

COLORREF ToColorRef(const QColor& colour)
{
    return RGB(colour.red(), colour.green(), colour.blue());
}

// Light and dark squares, as image editors show transparency.
constexpr COLORREF kCheckerLight = RGB(0xCC, 0xCC, 0xCC);
constexpr COLORREF kCheckerDark = RGB(0x99, 0x99, 0x99);

}  // namespace

TImageView::TImageView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

// Copying into the graphic already held lets it reuse its planes, so a
// slider step costs no fresh memory.
void TImageView::SetGraphic(const TGraphic* graphic)
{
    parts_ = nullptr;
    partsImageSize_ = {};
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

void TImageView::ShowParts(QSize imageSize, PartSource source)
{
    picture_.SetGraphic(nullptr);
    partsImageSize_ = imageSize;
    parts_ = std::move(source);
    drawingFailed_ = false;
    update();
}

// A view that is not shown has no visible area: all of it counts.
ViewPlace TImageView::VisiblePlace() const
{
    const QRect image = ImageRect();
    QRect visible = visibleRegion().boundingRect();
    if (visible.isEmpty()) visible = rect();
    return {ToTRect(image), ToTRect(visible & image)};
}

ViewPart TImageView::VisiblePart()
{
    if (!parts_) return {picture_.Graphic(), ToTRect(ImageRect())};
    if (ImageRect().isEmpty()) return {};
    return parts_(VisiblePlace());
}

QSize TImageView::ImageSize() const
{
    if (parts_) return partsImageSize_;
    const TGraphic* graphic = picture_.Graphic();
    if (graphic == nullptr || graphic->IsEmpty()) return {};
    return QSize(graphic->Width(), graphic->Height());
}

// A scaled image keeps at least one pixel each way, so it never vanishes.
QRect TImageView::ImageRect() const
{
    const QSize size = ImageSize();
    if (size.isEmpty()) return {};
    return QRect(0, 0, std::max(1, qRound(size.width() * zoom_)),
                 std::max(1, qRound(size.height() * zoom_)));
}

void TImageView::SetZoom(double zoom)
{
    zoom_ = zoom;
    const QRect rect = ImageRect();
    if (!rect.isEmpty()) resize(rect.size());
    update();
}

void TImageView::SetBackground(ViewBackground background)
{
    background_ = background;
    update();
}

void TImageView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    const QSize size = ImageSize();
    const QPoint pixel(int(at.x() / zoom_), int(at.y() / zoom_));
    const bool inside =
        ImageRect().contains(at) && pixel.x() < size.width() && pixel.y() < size.height();
    emit PointerMoved(inside ? pixel : QPoint(-1, -1));
    QWidget::mouseMoveEvent(event);
}

void TImageView::leaveEvent(QEvent* event)
{
    emit PointerMoved(QPoint(-1, -1));
    QWidget::leaveEvent(event);
}

// The part is asked for once a paint, for the whole visible area.
void TImageView::paintEvent(QPaintEvent* event)
{
    ViewPart part;
    if (!drawingFailed_) {
        try {
            part = VisiblePart();
        } catch (const std::exception& error) {
            DrawingFailed(error);
        }
    }
    QPainter painter(this);
    for (const QRect& area : event->region()) {
        Render(area, part);
        const QImage pixels(surface_.Bits(), surface_.Width(), surface_.Height(), surface_.Stride(),
                            QImage::Format_RGB32);
        painter.drawImage(area.topLeft(), pixels);
    }
}

// A picture that fails to draw is not drawn again until another one comes:
// otherwise every repaint would raise the same error.
void TImageView::Render(const QRect& area, const ViewPart& part)
{
    const COLORREF window = ToColorRef(palette().color(backgroundRole()));
    COLORREF light = window, dark = window;
    switch (background_) {
        case ViewBackground::Window:
            break;
        case ViewBackground::Checkerboard:
            light = kCheckerLight;
            dark = kCheckerDark;
            break;
        case ViewBackground::Black:
            light = dark = RGB(0, 0, 0);
            break;
        case ViewBackground::White:
            light = dark = RGB(255, 255, 255);
            break;
    }
    TGraphic* graphic = drawingFailed_ ? nullptr : part.graphic;
    try {
        surface_.Render(graphic, ToTRect(ImageRect()), part.rect, ToTRect(area), window, light,
                        dark);
    } catch (const std::exception& error) {
        DrawingFailed(error);
        surface_.Render(nullptr, {}, ToTRect(area), window);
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
