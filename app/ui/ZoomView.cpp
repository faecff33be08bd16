#include "app/ui/ZoomView.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <iterator>

namespace draxl {

namespace {

// The view's size until the first image is opened.
constexpr int kFirstImageSide = 105;

// The zoom factors Zoom In and Zoom Out step through.
constexpr double kZoomSteps[] = {1.0 / 32, 1.0 / 16, 1.0 / 8, 1.0 / 6, 1.0 / 4, 1.0 / 3, 1.0 / 2,
                                 2.0 / 3,  1.0,      1.5,     2.0,     3.0,     4.0,     6.0,
                                 8.0,      12.0,     16.0,    24.0,    32.0};

double NextZoom(double zoom, bool in)
{
    if (in) {
        for (double step : kZoomSteps)
            if (step > zoom * 1.001) return step;
        return kZoomSteps[std::size(kZoomSteps) - 1];
    }
    for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it)
        if (*it < zoom * 0.999) return *it;
    return kZoomSteps[0];
}

}  // namespace

TZoomView::TZoomView(QWidget* parent) : QScrollArea(parent), image_(new TImageView(this))
{
    setObjectName(QStringLiteral("ScrollBox1"));
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    horizontalScrollBar()->setTracking(true);
    verticalScrollBar()->setTracking(true);
    image_->setObjectName(QStringLiteral("Image1"));
    image_->resize(kFirstImageSide, kFirstImageSide);
    setWidget(image_);
}

void TZoomView::ZoomIn()
{
    ZoomStep(true);
}

void TZoomView::ZoomOut()
{
    ZoomStep(false);
}

void TZoomView::ActualSize()
{
    SetNewImageMode(ZoomMode::ActualSize);
    fitting_ = false;
    SetZoom(1.0);
}

void TZoomView::FitToWindow()
{
    SetNewImageMode(ZoomMode::Fit);
    fitting_ = true;
    SetZoom(FitZoom());
}

bool TZoomView::ShowNewImage()
{
    const bool fittedAsLarge = !modeChosen_ && FitZoom() < 1.0;
    fitting_ = newImageMode_ == ZoomMode::Fit || fittedAsLarge;
    ShowAtZoom(fitting_ ? FitZoom() : 1.0);
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    emit ZoomChanged(Zoom());
    return fittedAsLarge;
}

void TZoomView::ZoomStep(bool in, std::optional<QPointF> anchor)
{
    fitting_ = false;
    SetZoom(NextZoom(Zoom(), in), anchor);
}

// The whole image in the viewport without scroll bars, never enlarged.
double TZoomView::FitZoom() const
{
    const QSize image = image_->ImageSize();
    if (image.isEmpty()) return 1.0;
    const QSize room = maximumViewportSize();
    return std::min(
        {1.0, double(room.width()) / image.width(), double(room.height()) / image.height()});
}

// The image point under anchor is found from where the image sits, which is
// off the viewport's corner while it is centred. Scroll bars that come or go
// with the new size move the viewport's centre, so it is taken again once
// they have.
void TZoomView::SetZoom(double zoom, std::optional<QPointF> anchor)
{
    const QPointF from = anchor.value_or(ViewportCentre());
    const QPointF imagePoint = (from - QPointF(image_->pos())) / Zoom();
    ShowAtZoom(zoom);
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);  // the scroll bars' layout
    const QPointF to = anchor.value_or(ViewportCentre());
    horizontalScrollBar()->setValue(qRound(imagePoint.x() * zoom - to.x()));
    verticalScrollBar()->setValue(qRound(imagePoint.y() * zoom - to.y()));
    emit ZoomChanged(zoom);
}

QPointF TZoomView::ViewportCentre() const
{
    return QRectF(viewport()->rect()).center();
}

// At 1:1 the image sits at the view's top left; zoomed, an image smaller
// than the view sits in its centre.
void TZoomView::ShowAtZoom(double zoom)
{
    setAlignment(zoom == 1.0 ? Qt::AlignLeft | Qt::AlignTop : Qt::AlignCenter);
    image_->SetZoom(zoom);
}

void TZoomView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    if (fitting_) SetZoom(FitZoom());
}

// Ctrl+wheel zooms about the pointer; the plain wheel scrolls.
void TZoomView::wheelEvent(QWheelEvent* event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QScrollArea::wheelEvent(event);
        return;
    }
    const int delta = event->angleDelta().y();
    if (delta != 0) ZoomStep(delta > 0, event->position());
    event->accept();
}

}  // namespace draxl
