// The open dialog's preview of a file: read and drawn by the library on a
// worker thread, so that a large file never holds up the dialog, and reduced
// there to the few pixels the preview shows.
#pragma once

#include <QColor>
#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

namespace draxl {

class TGraphic;

// graphic drawn into an image of size box over background: scaled down,
// keeping its proportions, where it is larger than box, and centred.
QImage RenderFitted(TGraphic& graphic, QSize box, QColor background);

class TPicturePreview : public QObject {
    Q_OBJECT
public:
    struct Result {
        QString path;
        QImage pixels;    // null when the file could not be previewed
        QSize imageSize;  // of the file's image
    };

    explicit TPicturePreview(QObject* parent);
    ~TPicturePreview() override;  // abandons the running preview and waits for it

    // Previews path, drawn into box over background. A preview still being
    // made is abandoned: only the newest request is ever reported.
    void Request(const QString& path, QSize box, QColor background);
    // Abandons every request; none of them is reported.
    void Cancel();
    bool Running() const { return watcher_.isRunning(); }

signals:
    void Ready(const TPicturePreview::Result& result);

private:
    struct Order {
        QString path;
        QSize box;
        QColor background;
    };

    void Start(Order order);
    void Done();

    QFutureWatcher<Result> watcher_;
    std::shared_ptr<std::atomic<bool>> abandoned_;  // of the running preview
    std::optional<Order> next_;
};

}  // namespace draxl
