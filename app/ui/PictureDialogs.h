// The dialogs for picture files: Qt's own file dialog rather than the
// desktop's, so it behaves the same everywhere, showing PNG files only. The
// open dialog previews the selected file, read and drawn by the library on a
// worker thread.
#pragma once

#include <QFileDialog>

class QCheckBox;
class QLabel;

namespace draxl {

class TPicturePreview;

class TPictureDialog : public QFileDialog {
    Q_OBJECT
public:
    // Runs the dialog; true when the user confirmed a file. It starts in the
    // folder of suggested with its name chosen; without one, in the folder
    // of the last file confirmed.
    bool Execute(const QString& suggested = {});
    // The folder of the last file confirmed is kept in the settings under
    // key, so that the next start finds it too.
    void RememberFolder(const QString& key) { folderKey_ = key; }
    QString FileName() const;

    void done(int result) override;

protected:
    TPictureDialog(QWidget* parent, AcceptMode mode);

private:
    QString folderKey_;
};

class TOpenPictureDialog : public TPictureDialog {
    Q_OBJECT
public:
    explicit TOpenPictureDialog(QWidget* parent);

    void done(int result) override;

protected:
    // The file chosen as the dialog opens is previewed too.
    void showEvent(QShowEvent* event) override;

private:
    void ShowPreview(const QString& path);

    QLabel* preview_;
    QLabel* previewCaption_;
    TPicturePreview* previewer_;
    QString previewed_;  // the file the preview is asked for
};

class TSavePictureDialog : public TPictureDialog {
    Q_OBJECT
public:
    explicit TSavePictureDialog(QWidget* parent);
};

// The name an optimised save suggests for fileName: NAME-optimised.png in
// its folder, so that confirming at once keeps the file as it was.
QString OptimisedName(const QString& fileName);

// The save dialog of the optimised save, which may also write an interlaced
// image without interlacing, keep the colour format as read, and at the
// maximum effort.
class TSaveOptimisedDialog : public TSavePictureDialog {
    Q_OBJECT
public:
    explicit TSaveOptimisedDialog(QWidget* parent);

    // Offers the choice only for an interlaced image; it holds between runs.
    void SetInterlaced(bool interlaced);
    bool NoInterlace() const;
    bool KeepFormat() const;
    // The maximum effort: zopfli's compression, many times slower.
    bool MaxEffort() const;

private:
    QCheckBox* noInterlaceBox_;
    QCheckBox* keepFormatBox_;
    QCheckBox* maxEffortBox_;
};

}  // namespace draxl
