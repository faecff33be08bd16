// The dialogs for picture files: Qt's own file dialog rather than the
// desktop's, so it behaves the same everywhere, showing PNG files only. The
// open dialog previews the selected file, read and drawn by the library.
#pragma once

#include <QFileDialog>

class QLabel;

namespace draxl {

class TImageView;

class TPictureDialog : public QFileDialog {
public:
    // Runs the dialog; true when the user confirmed a file.
    bool Execute();
    QString FileName() const;

protected:
    TPictureDialog(QWidget* parent, AcceptMode mode);
};

class TOpenPictureDialog : public TPictureDialog {
public:
    explicit TOpenPictureDialog(QWidget* parent);

private:
    void ShowPreview(const QString& path);

    TImageView* preview_;
    QLabel* previewCaption_;
};

class TSavePictureDialog : public TPictureDialog {
public:
    explicit TSavePictureDialog(QWidget* parent);
};

}  // namespace draxl
