// The window's status line: the image's kind and what the threshold did to
// it, what Save will write, the pixel under the pointer, the zoom, and a
// running job's text and bar in their place.
#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

#include "app/tool/AlphaCleanup.h"

class QLabel;
class QProgressBar;
class QStatusBar;

namespace draxl {

class TPNGObject;

class TStatusLine : public QObject {
    Q_OBJECT
public:
    // Places its parts on bar, which owns them.
    explicit TStatusLine(QStatusBar* bar);

    // The image's kind, what the last step did (result, with options) and
    // whether Save keeps the alpha; an image the threshold leaves alone says
    // so instead.
    void ShowEffect(const TPNGObject& source, const CleanupResult& result,
                    const CleanupOptions& options, bool alphaKept);
    // The values of image's pixel, or nothing off the image.
    void ShowPixel(const TPNGObject& image, QPoint pixel);
    void ShowZoom(double zoom);
    // A note that goes after a while.
    void ShowNote(const QString& note);

    // A job's text and bar replace the pixel and the zoom while it runs.
    void SetBusy(bool busy);
    // text holds %1 for fileName's name, which is cut short where it is long.
    // The bar runs without a measure until ShowJobProgress.
    void ShowJobText(const QString& text, const QString& fileName);
    void ShowJobProgress(int done, int total);
    void ShowJobWorking();

private:
    QStatusBar* bar_;
    QLabel* effectLine_;
    QLabel* pixelLabel_;
    QLabel* zoomLabel_;
    QLabel* jobLabel_;
    QProgressBar* jobProgress_;
};

}  // namespace draxl
