/*
 * Builds the picture file dialogs on Qt's widget file dialog. TPictureDialog sets the start folder
 * and file, runs the dialog and stores the folder of the file confirmed. The open dialog adds a
 * preview column fed by a TPicturePreview: it asks for a preview on each change of the current
 * file and takes the answer from the Ready signal, which it drops unless it is for the file it
 * last asked for. The optimised save dialog adds three check boxes, whose states are read after
 * Execute returns true.
 */
#include "app/ui/PictureDialogs.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/ui/PicturePreview.h"
#include "app/ui/Settings.h"

namespace draxl {

namespace {

constexpr int kPreviewSide = 160;

}  // namespace

TPictureDialog::TPictureDialog(QWidget* parent, AcceptMode mode) : QFileDialog(parent)
{
    // Qt's own dialog builds its widgets in a QGridLayout, and the preview column and the check
    // boxes are added to that grid.
    setOption(DontUseNativeDialog);
    setAcceptMode(mode);
    setNameFilter(tr("Portable Network Graphics (*.png)"));
}

bool TPictureDialog::Execute(const QString& suggested)
{
    const QFileInfo file(suggested);
    // A suggested name wins when its folder exists, even if the file itself does not, which a save
    // needs. Otherwise the remembered folder is used if it is still a directory, and
    // selectFile({}) clears any name left from an earlier run.
    if (!suggested.isEmpty() && file.dir().exists()) {
        setDirectory(file.absolutePath());
        selectFile(file.fileName());
    } else if (!folderKey_.isEmpty()) {
        const QString folder = TSettings().value(folderKey_).toString();
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) setDirectory(folder);
        selectFile({});
    }
    // A dialog that is rejected, or accepted with nothing selected, stores no folder.
    if (exec() != Accepted || selectedFiles().isEmpty()) return false;
    // The folder stored is the one of the file confirmed, so the next run without a suggestion
    // starts there.
    if (!folderKey_.isEmpty())
        TSettings().setValue(folderKey_, QFileInfo(FileName()).absolutePath());
    return true;
}

QString TPictureDialog::FileName() const
{
    const QStringList files = selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

// A name typed in full and confirmed with Return closes the dialog while the
// name field's completer still shows its list; that popup would stay over
// the window, taking keys and the first click.
void TPictureDialog::done(int result)
{
    // Every completer among the dialog's children has its popup hidden before the base class
    // closes the dialog.
    for (QCompleter* completer : findChildren<QCompleter*>())
        if (QAbstractItemView* popup = completer->popup()) popup->hide();
    QFileDialog::done(result);
}

TOpenPictureDialog::TOpenPictureDialog(QWidget* parent)
    : TPictureDialog(parent, AcceptOpen),
      preview_(new QLabel(this)),
      previewCaption_(new QLabel(this)),
      previewer_(new TPicturePreview(this))
{
    setFileMode(ExistingFile);
    // The label keeps this size, so the picture asked of the previewer always fits a square
    // kPreviewSide pixels wide.
    preview_->setFixedSize(kPreviewSide, kPreviewSide);
    previewCaption_->setAlignment(Qt::AlignHCenter);

    // Qt's own dialog lays itself out in a grid; the preview takes a column
    // to its right.
    auto* column = new QVBoxLayout;
    column->addWidget(preview_);
    column->addWidget(previewCaption_);
    column->addStretch();
    // The column goes into a new column after the last one and spans every row. Without a grid the
    // column is left unattached.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addLayout(column, 0, grid->columnCount(), grid->rowCount(), 1);
    // currentChanged fires as the user moves through the list, before anything is confirmed.
    connect(this, &QFileDialog::currentChanged, this, &TOpenPictureDialog::ShowPreview);
    // A file that cannot be previewed is no error to report: it only shows
    // no picture.
    connect(previewer_, &TPicturePreview::Ready, this,
            [this](const TPicturePreview::Result& result) {
                // A result for a file no longer previewed is dropped, because ShowPreview (for a
                // folder) or done() may have cleared previewed_ since the request.
                if (result.path != previewed_) return;
                if (result.pixels.isNull()) {
                    previewCaption_->setText(tr("(None)"));
                    return;
                }
                // The caption gives the file's own size, not the reduced preview's: a 4000 × 3000
                // photo reads 4000 × 3000.
                preview_->setPixmap(QPixmap::fromImage(result.pixels));
                previewCaption_->setText(
                    tr("%1 × %2").arg(result.imageSize.width()).arg(result.imageSize.height()));
            });
}

void TOpenPictureDialog::done(int result)
{
    // Cancelling first means no preview finished after closing is reported, and the cleared
    // previewed_ makes the Ready handler ignore any result that still arrives.
    previewer_->Cancel();
    previewed_.clear();
    TPictureDialog::done(result);
}

void TOpenPictureDialog::showEvent(QShowEvent* event)
{
    TPictureDialog::showEvent(event);
    // FileName holds the file Execute selected, so a dialog opened on a suggested file previews it
    // without waiting for a currentChanged.
    ShowPreview(FileName());
}

void TOpenPictureDialog::ShowPreview(const QString& path)
{
    // The old picture and caption go first, so a file that cannot be read never shows the previous
    // file's preview.
    preview_->clear();
    previewCaption_->clear();
    previewed_.clear();
    // A folder or an empty path has nothing to preview, and cancelling keeps a running preview
    // from being reported for it.
    if (!QFileInfo(path).isFile()) {
        previewer_->Cancel();
        return;
    }
    previewed_ = path;
    previewCaption_->setText(tr("Reading…"));
    // The background is the dialog's own colour, so the margins around a picture narrower than the
    // box match the dialog.
    previewer_->Request(path, preview_->size(), palette().color(backgroundRole()));
}

TSavePictureDialog::TSavePictureDialog(QWidget* parent) : TPictureDialog(parent, AcceptSave) {}

QString OptimisedName(const QString& fileName)
{
    // An empty name gives an empty suggestion, which Execute treats as none.
    if (fileName.isEmpty()) return {};
    const QFileInfo file(fileName);
    // completeBaseName drops only the last suffix: /a/photo.png gives /a/photo-optimised.png, and
    // x.tar.png gives x.tar-optimised.png.
    return file.dir().filePath(file.completeBaseName() + QStringLiteral("-optimised.png"));
}

// Each box takes a row of its own below Qt's grid.
TSaveOptimisedDialog::TSaveOptimisedDialog(QWidget* parent)
    : TSavePictureDialog(parent),
      noInterlaceBox_(new QCheckBox(this)),
      keepFormatBox_(new QCheckBox(this)),
      maxEffortBox_(new QCheckBox(this))
{
    noInterlaceBox_->setObjectName(QStringLiteral("NoInterlaceBox"));
    noInterlaceBox_->setText(tr("Write without &interlacing"));
    noInterlaceBox_->setToolTip(
        tr("An interlaced image is saved interlaced unless this is checked; without "
           "interlacing the file is usually smaller"));
    keepFormatBox_->setObjectName(QStringLiteral("KeepFormatBox"));
    keepFormatBox_->setText(tr("&Keep the colour format"));
    keepFormatBox_->setToolTip(
        tr("Unless this is checked, the image is written in the smallest colour format that "
           "holds every pixel unchanged: without alpha, grey, 8 bits or a palette"));
    maxEffortBox_->setObjectName(QStringLiteral("MaxEffortBox"));
    maxEffortBox_->setText(tr("&Maximum compression (slow)"));
    maxEffortBox_->setToolTip(
        tr("Compresses with zopfli as well: a few percent smaller, and many times slower "
           "(minutes for a large photo)"));
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        for (QCheckBox* box : {noInterlaceBox_, keepFormatBox_, maxEffortBox_})
            grid->addWidget(box, grid->rowCount(), 0, 1, grid->columnCount());
}

void TSaveOptimisedDialog::SetInterlaced(bool interlaced)
{
    // The box is disabled rather than hidden, so its checked state is kept for the next interlaced
    // image.
    noInterlaceBox_->setEnabled(interlaced);
}

bool TSaveOptimisedDialog::NoInterlace() const
{
    // A box left checked from an interlaced image counts only while it is enabled, so a
    // non-interlaced image never reports NoInterlace.
    return noInterlaceBox_->isEnabled() && noInterlaceBox_->isChecked();
}

bool TSaveOptimisedDialog::KeepFormat() const
{
    return keepFormatBox_->isChecked();
}

bool TSaveOptimisedDialog::MaxEffort() const
{
    return maxEffortBox_->isChecked();
}

}  // namespace draxl
