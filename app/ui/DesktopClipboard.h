// The bridge between the library's clipboard and the desktop's. Whatever the
// library puts on its clipboard is offered to the desktop as an image; the
// desktop's image is loaded into the library's clipboard on request, before
// the library reads it. Beside the bitmap, which has no alpha, a PNG file of
// the same image may be offered and taken as image/png.
#pragma once

#include <QByteArray>
#include <QObject>

namespace draxl {

class TGraphic;

class TDesktopClipboard : public QObject {
    Q_OBJECT
public:
    explicit TDesktopClipboard(QObject* parent);
    ~TDesktopClipboard() override;

    bool HasImage() const { return hasImage_; }
    // Puts graphic on the library's clipboard, which offers it to the
    // desktop as a bitmap, with png offered beside it as image/png.
    void Copy(TGraphic& graphic, const QByteArray& png);
    // The desktop's image/png, empty when it offers none.
    QByteArray Png() const;
    // Replaces the library clipboard's content with the desktop's image.
    // Raises Exception when the desktop clipboard holds no image.
    void Fetch();

signals:
    void Changed();  // the desktop clipboard's content changed

private:
    void Publish();
    // Asking the desktop may wait on another program, so it is asked only
    // when the content changes.
    void DesktopChanged();

    bool fetching_ = false;
    QByteArray png_;  // offered with the bitmap being published
    bool hasImage_ = false;
};

}  // namespace draxl
