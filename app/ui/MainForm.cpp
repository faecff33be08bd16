#include "app/ui/MainForm.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QVBoxLayout>

#include "app/tool/ThresholdTool.h"
#include "app/ui/DesktopClipboard.h"
#include "app/ui/ImageJob.h"
#include "app/ui/ImageView.h"
#include "app/ui/MyTrackBar.h"
#include "app/ui/PictureDialogs.h"
#include "png/png.h"

namespace draxl {

namespace {

// The form's sizes, in pixels at 96 pixels per inch.
constexpr int kClientWidth = 535;
constexpr int kClientHeight = 346;
// The form may not be narrower than 543 pixels with its frame of 4 pixels on
// either side. Qt's widths leave the frame out, so the client area keeps at
// least its first width.
constexpr int kMinWidth = 543;
constexpr int kFrameWidth = 4;
constexpr int kPanelHeight = 50;
constexpr QRect kGroupBoxRect(8, 6, 521, 39);  // anchored left, top and right
constexpr int kFirstImageSide = 105;

// Tahoma at a height of 11 pixels at 96 pixels per inch; where the desktop
// has no Tahoma, the font matcher picks the nearest sans-serif face.
QFont FormFont()
{
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(11 * 72.0 / 96.0);
    return font;
}

QString ThresholdCaption(int threshold)
{
    return QStringLiteral("Порог - %1").arg(threshold);
}

std::string LocalFileName(const QString& fileName)
{
    return QFile::encodeName(fileName).toStdString();
}

// The one PNG file a drag carries, or nothing.
QString DraggedPng(const QMimeData* data)
{
    if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) return {};
    const QString file = data->urls().first().toLocalFile();
    return QFileInfo(file).suffix().compare(QStringLiteral("png"), Qt::CaseInsensitive) == 0
               ? file
               : QString();
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent)
{
    CreateComponents();
    FormCreate();
    UpdateCommands();
}

TForm1::~TForm1()
{
    job_->Wait();
    FormDestroy();
}

// --- the form description ----------------------------------------------------

void TForm1::CreateComponents()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("DRAXL"));
    setFont(FormFont());
    setAcceptDrops(true);

    auto* client = new QWidget(this);
    ScrollBox1 = new QScrollArea(client);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ScrollBox1->horizontalScrollBar()->setTracking(true);
    ScrollBox1->verticalScrollBar()->setTracking(true);
    Image1 = new TImageView(ScrollBox1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->resize(kFirstImageSide, kFirstImageSide);
    ScrollBox1->setWidget(Image1);

    Panel1 = new QFrame(client);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setFixedHeight(kPanelHeight);
    GroupBox1 = new QGroupBox(ThresholdCaption(1), Panel1);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto* panelLayout = new QHBoxLayout(Panel1);
    const int frame = Panel1->frameWidth();
    panelLayout->setContentsMargins(kGroupBoxRect.left() - frame, kGroupBoxRect.top() - frame,
                                    kClientWidth - kGroupBoxRect.right() - 1 - frame,
                                    kPanelHeight - kGroupBoxRect.bottom() - 1 - frame);
    panelLayout->addWidget(GroupBox1);
    auto* groupLayout = new QVBoxLayout(GroupBox1);
    groupLayout->setContentsMargins(4, 0, 4, 0);

    auto* clientLayout = new QVBoxLayout(client);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    clientLayout->setSpacing(0);
    clientLayout->addWidget(ScrollBox1, 1);
    clientLayout->addWidget(Panel1);
    setCentralWidget(client);

    OpenPictureDialog1 = new TOpenPictureDialog(this);
    OpenPictureDialog1->setObjectName(QStringLiteral("OpenPictureDialog1"));
    SavePictureDialog1 = new TSavePictureDialog(this);
    SavePictureDialog1->setObjectName(QStringLiteral("SavePictureDialog1"));
    job_ = new TImageJob(this);
    connect(job_, &TImageJob::Progress, this, &TForm1::ShowProgress);
    connect(job_, &TImageJob::Finished, this, &TForm1::JobFinished, Qt::QueuedConnection);
    desktopClipboard_ = new TDesktopClipboard(this);
    connect(desktopClipboard_, &TDesktopClipboard::Changed, this, &TForm1::UpdateCommands);

    CreateMenu();
    CreateStatusLine();
    SetClientSize();
}

// Menu commands run queued, from the event loop itself: an error they raise
// then reaches the application's handler through Qt's event dispatch only.
void TForm1::CreateMenu()
{
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    auto addCommand = [this](QMenu* menu, const char* name, const QString& caption,
                             const QKeySequence& keys, void (TForm1::*reaction)()) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(keys);
        connect(action, &QAction::triggered, this, reaction, Qt::QueuedConnection);
        return action;
    };
    File1 = MainMenu1->addMenu(QStringLiteral("File"));
    File1->setObjectName(QStringLiteral("File1"));
    Open1 = addCommand(File1, "Open1", QStringLiteral("Open"), QKeySequence(Qt::CTRL | Qt::Key_O),
                       &TForm1::Open1Click);
    Save1 = addCommand(File1, "Save1", QStringLiteral("Save"), QKeySequence(Qt::CTRL | Qt::Key_S),
                       &TForm1::Save1Click);
    N1 = File1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    Exit1 = addCommand(File1, "Exit1", QStringLiteral("Exit"), QKeySequence(Qt::CTRL | Qt::Key_Q),
                       &TForm1::Exit1Click);

    Edit1 = MainMenu1->addMenu(QStringLiteral("Edit"));
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Copy1 =
        addCommand(Edit1, "Copy1", QStringLiteral("Copy"), QKeySequence::Copy, &TForm1::Copy1Click);
    Paste1 = addCommand(Edit1, "Paste1", QStringLiteral("Paste"), QKeySequence::Paste,
                        &TForm1::Paste1Click);
}

void TForm1::CreateStatusLine()
{
    EffectLine = new QLabel(this);
    EffectLine->setObjectName(QStringLiteral("EffectLine"));
    statusBar()->addWidget(EffectLine, 1);
    JobProgress = new QProgressBar(this);
    JobProgress->setObjectName(QStringLiteral("JobProgress"));
    JobProgress->setFormat(QStringLiteral("%v of %m rows"));
    statusBar()->addPermanentWidget(JobProgress);
}

// The client area is what lies between the menu bar and the status line.
void TForm1::SetClientSize()
{
    setMinimumWidth(kMinWidth - 2 * kFrameWidth);
    move(0, 0);
    resize(kClientWidth,
           kClientHeight + MainMenu1->sizeHint().height() + statusBar()->sizeHint().height());
}

// --- creation and destruction ----------------------------------------------------

void TForm1::FormCreate()
{
    ThresholdBar = new TMyTrackBar(GroupBox1);  // freed with the window
    ThresholdBar->setObjectName(QStringLiteral("ThresholdBar"));
    GroupBox1->layout()->addWidget(ThresholdBar);
    ThresholdBar->setMinimum(0);
    ThresholdBar->setMaximum(255);
    ThresholdBar->setValue(0);
    ThresholdBar->setTickPosition(QSlider::NoTicks);
    setTabOrder(ThresholdBar, ScrollBox1);
    connect(ThresholdBar, &QSlider::valueChanged, this, &TForm1::ThresholdChanged);
    connect(ThresholdBar, &TMyTrackBar::OnMouseUp, this, &TForm1::ThresholdMouseUp);

    SourceImage = std::make_unique<TPNGObject>();
    WorkingImage = std::make_unique<TPNGObject>();
    ApplyToolLimits(*WorkingImage, WindowPlaneLimit());  // a copy never exceeds what opening allows
}

void TForm1::FormDestroy()
{
    SourceImage.reset();
    WorkingImage.reset();
}

// --- menu commands --------------------------------------------------------------

void TForm1::Open1Click()
{
    if (OpenPictureDialog1->Execute()) Open(OpenPictureDialog1->FileName());
}

void TForm1::Save1Click()
{
    if (SavePictureDialog1->Execute()) Save(SavePictureDialog1->FileName());
}

void TForm1::Exit1Click()
{
    close();
}

void TForm1::Copy1Click()
{
    RunPendingStep();
    Clipboard().Assign(*WorkingImage);
}

void TForm1::Paste1Click()
{
    RunPendingStep();
    desktopClipboard_->Fetch();
    Clipboard().AssignTo(*SourceImage);
    ShowSourceImage(QStringLiteral("pasted image"));
}

void TForm1::Open(const QString& fileName)
{
    RunPendingStep();
    const std::string name = LocalFileName(fileName);
    StartJob(
        *SourceImage, [this, name] { OpenSourceImage(*SourceImage, name); },
        [this, fileName] { ShowSourceImage(QFileInfo(fileName).fileName()); });
}

void TForm1::Save(const QString& fileName)
{
    RunPendingStep();
    const std::string name = LocalFileName(fileName);
    StartJob(*WorkingImage, [this, name] { SaveWorkingImage(*WorkingImage, name); }, {});
}

void TForm1::QueueOpen(const QString& fileName)
{
    QMetaObject::invokeMethod(
        this, [this, fileName] { Open(fileName); }, Qt::QueuedConnection);
}

// The steps of Open after the file is read, shared with Paste.
void TForm1::ShowSourceImage(const QString& title)
{
    Image1->resize(SourceImage->Width(), SourceImage->Height());
    ApplyThreshold(*SourceImage, *WorkingImage, ThresholdBar->value());
    Image1->SetGraphic(WorkingImage.get());
    setWindowTitle(QStringLiteral("DRAXL - %1").arg(title));
    ShowEffect();
    UpdateCommands();
}

// --- the slider -------------------------------------------------------------------

// While a job runs, SourceImage belongs to it.
void TForm1::ThresholdChanged()
{
    if (Busy() || SourceImage->IsEmpty()) return;
    GroupBox1->setTitle(ThresholdCaption(ThresholdBar->value()));
    RequestStep(Step::Opaque);
}

void TForm1::ThresholdMouseUp()
{
    if (Busy() || SourceImage->IsEmpty()) return;
    RequestStep(Step::AlphaKept);
}

// Steps are applied from the event loop and only the newest one counts, so a
// slider dragged over a large image never queues up work; each step rebuilds
// the whole working image at one threshold, read when it runs.
void TForm1::RequestStep(Step step)
{
    const bool queued = pendingStep_ != Step::None;
    pendingStep_ = step;
    if (!queued) QMetaObject::invokeMethod(this, &TForm1::RunPendingStep, Qt::QueuedConnection);
}

void TForm1::RunPendingStep()
{
    const Step step = std::exchange(pendingStep_, Step::None);
    if (step == Step::None) return;
    const int threshold = ThresholdBar->value();
    if (step == Step::Opaque)
        ApplyThresholdOpaque(*SourceImage, *WorkingImage, threshold);
    else
        ApplyThreshold(*SourceImage, *WorkingImage, threshold);
    Image1->SetGraphic(WorkingImage.get());
    UpdateCommands();
    emit ThresholdApplied(threshold, step == Step::AlphaKept);
}

// --- jobs on the worker thread ----------------------------------------------------

bool TForm1::Busy() const
{
    return busy_;
}

void TForm1::StartJob(TPNGObject& image, std::function<void()> work, std::function<void()> done)
{
    afterJob_ = std::move(done);
    busy_ = true;
    JobProgress->setRange(0, 0);
    job_->Start(image, std::move(work));
    UpdateCommands();
}

void TForm1::JobFinished()
{
    busy_ = false;
    UpdateCommands();
    const std::function<void()> done = std::exchange(afterJob_, {});
    if (std::exception_ptr error = job_->TakeError()) {
        closeRequested_ = false;  // the user sees the error before anything closes
        std::rethrow_exception(error);
    }
    if (done) done();
    if (std::exchange(closeRequested_, false)) close();
}

void TForm1::ShowProgress(int rowsDone, int rowsTotal)
{
    JobProgress->setRange(0, rowsTotal);
    JobProgress->setValue(rowsDone);
}

// --- window state -----------------------------------------------------------------

void TForm1::UpdateCommands()
{
    const bool idle = !Busy();
    const bool hasImage = idle && !WorkingImage->IsEmpty();
    Open1->setEnabled(idle);
    Save1->setEnabled(hasImage);
    Exit1->setEnabled(idle);
    Copy1->setEnabled(hasImage);
    Paste1->setEnabled(idle && desktopClipboard_->HasImage());
    ThresholdBar->setEnabled(idle);
    JobProgress->setVisible(!idle);
}

void TForm1::ShowEffect()
{
    QString text;
    if (EffectOf(*SourceImage) == ThresholdEffect::NoAlpha) {
        text = SourceImage->TransparencyKind() == TransparencyKind::Binary
                   ? QStringLiteral(
                         "This image has only a transparent colour, no alpha channel: "
                         "the threshold leaves it as it is.")
                   : QStringLiteral(
                         "This image has no alpha channel: the threshold leaves it as "
                         "it is.");
    }
    EffectLine->setText(text);
}

// --- window events ----------------------------------------------------------------

// A running job still uses the images: the window closes once it is done.
void TForm1::closeEvent(QCloseEvent* event)
{
    if (Busy()) {
        closeRequested_ = true;
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    if (!Busy() && !DraggedPng(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event)
{
    const QString file = DraggedPng(event->mimeData());
    if (Busy() || file.isEmpty()) return;
    event->acceptProposedAction();
    QueueOpen(file);
}

}  // namespace draxl
