// The window's status line: the image's kind and what the threshold did to
// it, the pixel under the pointer, what Save will write, the zoom, and a
// running job's text and bar in their place. What Save writes has a place of
// its own at the right, so that it stays whole at the window's narrowest;
// the rest is cut where room is short, and is whole in its tooltip.
#pragma once

#include <QObject>
#include <QPoint>
#include <QString>
#include <string>
#include <vector>

#include "app/tool/AlphaCleanup.h"
#include "app/tool/PixelSamples.h"

class QLabel;
class QProgressBar;
class QStatusBar;

namespace draxl {

class TPNGObject;

// The frame shown (0 first) of an animation's frames.
struct FramePlace {
    int shown = 0;
    int count = 0;
};

class TStatusLine : public QObject {
    Q_OBJECT
public:
    // Places its parts on bar, which owns them.
    explicit TStatusLine(QStatusBar* bar);

    // The image's kind, the frame shown of an animation, what the last step
    // did (result, with options) and whether Save keeps the alpha; an image
    // the threshold leaves alone says so instead.
    void ShowEffect(const TPNGObject& source, const CleanupResult& result,
                    const CleanupOptions& options, bool alphaKept, FramePlace frame = {});
    // The values of image's pixel as the file holds them, or nothing off the
    // image.
    void ShowPixel(const TPNGObject& image, QPoint pixel);
    // The same for samples taken elsewhere; no pixel (-1, -1) clears it.
    void ShowPixel(QPoint pixel, const PixelSamples& samples);
    void ShowZoom(double zoom);
    // A note that goes after a while.
    void ShowNote(const QString& note);
    // The notes of an open on the chunks it dropped, as a short note; the
    // notes themselves in its tooltip.
    void ShowDroppedChunks(const std::vector<std::string>& notes);
    // With the chunks the save left out because they describe the image
    // before the change.
    void ShowSaved(const QString& fileName, qint64 bytes,
                   const std::vector<std::string>& staleChunks = {});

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
    QLabel* saveRuleLabel_;
    QLabel* zoomLabel_;
    QLabel* jobLabel_;
    QProgressBar* jobProgress_;
    bool saveRuleShown_ = false;  // a step applied, so Save's rule matters
    bool busy_ = false;
};

}  // namespace draxl
