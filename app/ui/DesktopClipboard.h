// The bridge between the library's clipboard and the desktop's. Whatever the
// library puts on its clipboard is offered to the desktop as an image; the
// desktop's image is loaded into the library's clipboard on request, before
// the library reads it.
#pragma once

#include <QObject>

namespace draxl {

class TDesktopClipboard : public QObject {
    Q_OBJECT
public:
    explicit TDesktopClipboard(QObject* parent);
    ~TDesktopClipboard() override;

    bool HasImage() const { return hasImage_; }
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
    bool hasImage_ = false;
};

}  // namespace draxl
