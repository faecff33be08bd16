#include "app/ui/PictureDialogs.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/ui/ImageView.h"

namespace draxl {

namespace {

constexpr int kPreviewSide = 160;

}  // namespace

TPictureDialog::TPictureDialog(QWidget* parent, AcceptMode mode) : QFileDialog(parent)
{
    setOption(DontUseNativeDialog);
    setAcceptMode(mode);
    setNameFilter(QStringLiteral("Portable Network Graphics (*.png)"));
}

bool TPictureDialog::Execute()
{
    return exec() == Accepted && !selectedFiles().isEmpty();
}

QString TPictureDialog::FileName() const
{
    const QStringList files = selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

TOpenPictureDialog::TOpenPictureDialog(QWidget* parent)
    : TPictureDialog(parent, AcceptOpen),
      preview_(new TImageView(this, TImageView::Placement::Fitted)),
      previewCaption_(new QLabel(this))
{
    setFileMode(ExistingFile);
    preview_->setFixedSize(kPreviewSide, kPreviewSide);
    previewCaption_->setAlignment(Qt::AlignHCenter);

    // Qt's own dialog lays itself out in a grid; the preview takes a column
    // to its right.
    auto* column = new QVBoxLayout;
    column->addWidget(preview_);
    column->addWidget(previewCaption_);
    column->addStretch();
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addLayout(column, 0, grid->columnCount(), grid->rowCount(), 1);
    connect(this, &QFileDialog::currentChanged, this, &TOpenPictureDialog::ShowPreview);
}

// A file that cannot be previewed is no error to report: it only shows no
// picture.
void TOpenPictureDialog::ShowPreview(const QString& path)
{
    previewCaption_->clear();
    if (!QFileInfo(path).isFile()) {
        preview_->SetGraphic(nullptr);
        return;
    }
    try {
        preview_->LoadFromFile(path);
        const TGraphic* image = preview_->Picture().Graphic();
        previewCaption_->setText(
            QStringLiteral("%1 × %2").arg(image->Width()).arg(image->Height()));
    } catch (const std::exception&) {
        previewCaption_->setText(QStringLiteral("(None)"));
    }
}

TSavePictureDialog::TSavePictureDialog(QWidget* parent) : TPictureDialog(parent, AcceptSave) {}

}  // namespace draxl
