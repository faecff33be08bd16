#include "app/ui/MainForm.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/tool/OptimizedSave.h"
#include "app/ui/AlphaHistogram.h"
#include "app/ui/CleanupControl.h"
#include "app/ui/DesktopClipboard.h"
#include "app/ui/FailureText.h"
#include "app/ui/FileJob.h"
#include "app/ui/ImageView.h"
#include "app/ui/MyTrackBar.h"
#include "app/ui/PictureDialogs.h"
#include "app/ui/RecentFiles.h"
#include "app/ui/Settings.h"
#include "app/ui/StatusLine.h"
#include "app/ui/ZoomView.h"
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

// Tahoma at a height of 11 pixels at 96 pixels per inch; where the desktop
// has no Tahoma, the font matcher picks the nearest sans-serif face.
QFont FormFont()
{
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(11 * 72.0 / 96.0);
    return font;
}

// Longer than the gap between the release and the press of a repeating key,
// shorter than a person notices.
constexpr int kKeyRepeatGapMs = 30;

// Longer than the gap between two steps of a slider being dragged: the
// working image is brought up to date once it stops.
constexpr int kCatchUpDelayMs = 150;

QString ThresholdCaption(int threshold)
{
    return TForm1::tr("Порог - %1").arg(threshold);
}

// A platform's standard keys for a command, or fallback where it has none
// (Quit has none on some desktops).
QList<QKeySequence> StandardKeys(QKeySequence::StandardKey key, const QKeySequence& fallback = {})
{
    QList<QKeySequence> keys = QKeySequence::keyBindings(key);
    if (keys.isEmpty() && !fallback.isEmpty()) keys << fallback;
    return keys;
}

std::string LocalFileName(const QString& fileName)
{
    return QFile::encodeName(fileName).toStdString();
}

// What the window keeps between runs; the encoder keeps nothing.
const QString kGeometryKey = QStringLiteral("window/geometry");
const QString kZoomModeKey = QStringLiteral("view/zoomMode");
const QString kBackgroundKey = QStringLiteral("view/background");
const QString kFitValue = QStringLiteral("fit");
const QString kActualSizeValue = QStringLiteral("actualSize");

bool IsPngName(const QString& file)
{
    return QFileInfo(file).suffix().compare(QStringLiteral("png"), Qt::CaseInsensitive) == 0;
}

// The files a drag carries, PNG files first; nothing when none is one.
QStringList DraggedFiles(const QMimeData* data)
{
    if (data == nullptr || !data->hasUrls()) return {};
    QStringList files;
    for (const QUrl& url : data->urls()) files << url.toLocalFile();
    std::stable_partition(files.begin(), files.end(), IsPngName);
    return IsPngName(files.first()) ? files : QStringList();
}

}  // namespace

struct TForm1::Ui {
    QFrame* Panel1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    TAlphaHistogram* AlphaHistogram = nullptr;
    TZoomView* ScrollBox1 = nullptr;
    TImageView* Image1 = nullptr;
    QMenuBar* MainMenu1 = nullptr;
    QMenu* File1 = nullptr;
    QAction* Open1 = nullptr;
    QAction* Save1 = nullptr;
    QAction* SaveOptimised1 = nullptr;
    QAction* N1 = nullptr;
    QAction* Exit1 = nullptr;
    QMenu* OpenRecent1 = nullptr;
    QAction* ClearRecent1 = nullptr;
    QMenu* Edit1 = nullptr;
    QAction* Copy1 = nullptr;
    QAction* Paste1 = nullptr;
    TOpenPictureDialog* OpenPictureDialog1 = nullptr;
    TSavePictureDialog* SavePictureDialog1 = nullptr;
    TSaveOptimisedDialog* SaveOptimisedDialog1 = nullptr;
    QMenu* View1 = nullptr;
    QAction* ZoomIn1 = nullptr;
    QAction* ZoomOut1 = nullptr;
    QAction* ActualSize1 = nullptr;
    QAction* FitToWindow1 = nullptr;
    QMenu* Background1 = nullptr;
    QActionGroup* Backgrounds = nullptr;  // in the order of ViewBackground
    QAction* Compare1 = nullptr;
    QAction* PreviousFrame1 = nullptr;
    QAction* NextFrame1 = nullptr;
    QAction* PlayFrames1 = nullptr;
    QMenu* ImageMenu1 = nullptr;
    QAction* KeepAlpha1 = nullptr;
    TStatusLine* StatusLine = nullptr;
    TMyTrackBar* ThresholdBar = nullptr;
    QSpinBox* ThresholdSpin = nullptr;
    TCleanupControl* Cleanup = nullptr;
};

TForm1::TForm1(QWidget* parent) : QMainWindow(parent), ui_(std::make_unique<Ui>())
{
    CreateComponents();
    FormCreate();
    RestoreSettings();
    UpdateCommands();
    compareKeyReleased_ = new QTimer(this);
    compareKeyReleased_->setObjectName(QStringLiteral("CompareKeyReleased"));
    compareKeyReleased_->setSingleShot(true);
    compareKeyReleased_->setInterval(kKeyRepeatGapMs);
    connect(compareKeyReleased_, &QTimer::timeout, this, [this] { SetComparing(false); });
    catchUpDelay_ = new QTimer(this);
    catchUpDelay_->setSingleShot(true);
    catchUpDelay_->setInterval(kCatchUpDelayMs);
    connect(catchUpDelay_, &QTimer::timeout, this, &TForm1::StartCatchUp);
    qApp->installEventFilter(this);  // for the compare key, wherever the focus is
}

TForm1::~TForm1()
{
    qApp->removeEventFilter(this);
    job_->Wait();
    FormDestroy();
}

// --- the components ------------------------------------------------------------

void TForm1::CreateComponents()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("DRAXL"));
    setFont(FormFont());
    setAcceptDrops(true);

    auto* client = new QWidget(this);
    ui_->ScrollBox1 = new TZoomView(client);
    ui_->Image1 = ui_->ScrollBox1->Image();
    connect(ui_->Image1, &TImageView::PointerMoved, this, &TForm1::ShowPixel);

    ui_->Panel1 = new QFrame(client);
    ui_->Panel1->setObjectName(QStringLiteral("Panel1"));
    ui_->Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    ui_->Panel1->setFixedHeight(kPanelHeight);
    ui_->GroupBox1 = new QGroupBox(ThresholdCaption(1), ui_->Panel1);
    ui_->GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto* panelLayout = new QHBoxLayout(ui_->Panel1);
    const int frame = ui_->Panel1->frameWidth();
    panelLayout->setContentsMargins(kGroupBoxRect.left() - frame, kGroupBoxRect.top() - frame,
                                    kClientWidth - kGroupBoxRect.right() - 1 - frame,
                                    kPanelHeight - kGroupBoxRect.bottom() - 1 - frame);
    panelLayout->addWidget(ui_->GroupBox1);
    auto* groupLayout = new QVBoxLayout(ui_->GroupBox1);
    groupLayout->setContentsMargins(4, 0, 4, 0);

    auto* clientLayout = new QVBoxLayout(client);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    clientLayout->setSpacing(0);
    clientLayout->addWidget(ui_->ScrollBox1, 1);
    clientLayout->addWidget(ui_->Panel1);
    setCentralWidget(client);

    ui_->OpenPictureDialog1 = new TOpenPictureDialog(this);
    ui_->OpenPictureDialog1->setObjectName(QStringLiteral("OpenPictureDialog1"));
    ui_->SavePictureDialog1 = new TSavePictureDialog(this);
    ui_->SavePictureDialog1->setObjectName(QStringLiteral("SavePictureDialog1"));
    ui_->SaveOptimisedDialog1 = new TSaveOptimisedDialog(this);
    ui_->SaveOptimisedDialog1->setObjectName(QStringLiteral("SaveOptimisedDialog1"));
    ui_->SaveOptimisedDialog1->setWindowTitle(tr("Save Optimised"));
    ui_->OpenPictureDialog1->RememberFolder(QStringLiteral("folders/open"));
    ui_->SavePictureDialog1->RememberFolder(QStringLiteral("folders/save"));
    ui_->SaveOptimisedDialog1->RememberFolder(QStringLiteral("folders/saveOptimised"));
    job_ = new TFileJob(this);
    connect(job_, &TFileJob::Progress, this, &TForm1::ShowProgress);
    connect(job_, &TFileJob::Compressing, this, &TForm1::ShowCompressing);
    connect(job_, &TFileJob::Finished, this, &TForm1::JobFinished, Qt::QueuedConnection);
    desktopClipboard_ = new TDesktopClipboard(this);
    connect(desktopClipboard_, &TDesktopClipboard::Changed, this, &TForm1::UpdateCommands);

    CreateMenu();
    ui_->StatusLine = new TStatusLine(statusBar());
    connect(ui_->ScrollBox1, &TZoomView::ZoomChanged, ui_->StatusLine, &TStatusLine::ShowZoom);
    SetClientSize();
}

// Menu commands run queued, from the event loop itself, so that an error one
// does not catch reaches the application's last net through Qt's dispatch.
void TForm1::CreateMenu()
{
    ui_->MainMenu1 = menuBar();
    ui_->MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    auto addCommand = [this](QMenu* menu, const char* name, const QString& caption,
                             const QList<QKeySequence>& keys, void (TForm1::*reaction)()) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcuts(keys);
        connect(action, &QAction::triggered, this, reaction, Qt::QueuedConnection);
        return action;
    };
    ui_->File1 = ui_->MainMenu1->addMenu(tr("&File"));
    ui_->File1->setObjectName(QStringLiteral("File1"));
    ui_->Open1 = addCommand(ui_->File1, "Open1", tr("&Open…"), StandardKeys(QKeySequence::Open),
                            &TForm1::Open1Click);
    ui_->OpenRecent1 = ui_->File1->addMenu(tr("Open &Recent"));
    ui_->OpenRecent1->setObjectName(QStringLiteral("OpenRecent1"));
    ui_->Save1 = addCommand(ui_->File1, "Save1", tr("&Save…"), StandardKeys(QKeySequence::Save),
                            &TForm1::Save1Click);
    ui_->SaveOptimised1 =
        addCommand(ui_->File1, "SaveOptimised1", tr("Save Op&timised…"),
                   {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)}, &TForm1::SaveOptimised1Click);
    ui_->SaveOptimised1->setStatusTip(
        tr("Saves the same pixels as Save, in a file made as small as DRAXL can make it"));
    ui_->N1 = ui_->File1->addSeparator();
    ui_->N1->setObjectName(QStringLiteral("N1"));
    ui_->Exit1 = addCommand(ui_->File1, "Exit1", tr("E&xit"),
                            StandardKeys(QKeySequence::Quit, QKeySequence(Qt::CTRL | Qt::Key_Q)),
                            &TForm1::Exit1Click);
    ShowRecentFiles();

    ui_->Edit1 = ui_->MainMenu1->addMenu(tr("&Edit"));
    ui_->Edit1->setObjectName(QStringLiteral("Edit1"));
    ui_->Copy1 = addCommand(ui_->Edit1, "Copy1", tr("&Copy"), StandardKeys(QKeySequence::Copy),
                            &TForm1::Copy1Click);
    ui_->Paste1 = addCommand(ui_->Edit1, "Paste1", tr("&Paste"), StandardKeys(QKeySequence::Paste),
                             &TForm1::Paste1Click);
    CreateViewMenu();
    CreateImageMenu();
}

// Open Recent lists the files newest first, numbered for the keyboard.
void TForm1::ShowRecentFiles()
{
    QMenu* menu = ui_->OpenRecent1;
    menu->clear();
    const QStringList files = TRecentFiles().Files();
    for (int i = 0; i < files.size(); ++i) {
        const QString name = QFileInfo(files[i]).fileName().replace(u'&', QStringLiteral("&&"));
        QAction* action = menu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(name));
        action->setObjectName(QStringLiteral("Recent%1").arg(i + 1));
        action->setToolTip(files[i]);
        action->setStatusTip(files[i]);
        connect(
            action, &QAction::triggered, this, [this, file = files[i]] { OpenAfterAsking(file); },
            Qt::QueuedConnection);
    }
    menu->addSeparator();
    ui_->ClearRecent1 = menu->addAction(tr("&Clear Menu"));
    ui_->ClearRecent1->setObjectName(QStringLiteral("ClearRecent1"));
    ui_->ClearRecent1->setEnabled(!files.isEmpty());
    connect(ui_->ClearRecent1, &QAction::triggered, this, [this] {
        TRecentFiles().Clear();
        ShowRecentFiles();
    });
    menu->setEnabled(ui_->Open1->isEnabled() && !files.isEmpty());
}

// The view's commands change what is shown, never the images or what Save
// writes.
void TForm1::CreateViewMenu()
{
    ui_->View1 = ui_->MainMenu1->addMenu(tr("&View"));
    ui_->View1->setObjectName(QStringLiteral("View1"));
    auto addCommand = [this](const char* name, const QString& caption, QList<QKeySequence> keys,
                             void (TZoomView::*reaction)()) {
        QAction* action = ui_->View1->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcuts(keys);
        connect(action, &QAction::triggered, ui_->ScrollBox1, reaction);
        return action;
    };
    ui_->ZoomIn1 = addCommand("ZoomIn1", tr("Zoom &In"),
                              {QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)},
                              &TZoomView::ZoomIn);
    ui_->ZoomOut1 =
        addCommand("ZoomOut1", tr("Zoom &Out"), {QKeySequence::ZoomOut}, &TZoomView::ZoomOut);
    ui_->ActualSize1 = addCommand("ActualSize1", tr("&Actual Size"),
                                  {QKeySequence(Qt::CTRL | Qt::Key_1)}, &TZoomView::ActualSize);
    ui_->FitToWindow1 = addCommand("FitToWindow1", tr("&Fit to Window"),
                                   {QKeySequence(Qt::CTRL | Qt::Key_0)}, &TZoomView::FitToWindow);
    connect(ui_->ActualSize1, &QAction::triggered, this,
            [] { TSettings().setValue(kZoomModeKey, kActualSizeValue); });
    connect(ui_->FitToWindow1, &QAction::triggered, this,
            [] { TSettings().setValue(kZoomModeKey, kFitValue); });
    ui_->View1->addSeparator();

    ui_->Background1 = ui_->View1->addMenu(tr("&Background"));
    ui_->Background1->setObjectName(QStringLiteral("Background1"));
    ui_->Backgrounds = new QActionGroup(this);
    const std::pair<const char*, QString> choices[] = {{"BackgroundWindow1", tr("&Window Colour")},
                                                       {"BackgroundChecker1", tr("&Checkerboard")},
                                                       {"BackgroundBlack1", tr("&Black")},
                                                       {"BackgroundWhite1", tr("W&hite")}};
    for (int i = 0; i < int(std::size(choices)); ++i) {
        QAction* action = ui_->Background1->addAction(choices[i].second);
        action->setObjectName(QString::fromLatin1(choices[i].first));
        action->setCheckable(true);
        action->setChecked(i == 0);
        ui_->Backgrounds->addAction(action);
        connect(action, &QAction::triggered, this, [this, i] {
            ui_->Image1->SetBackground(static_cast<ViewBackground>(i));
            TSettings().setValue(kBackgroundKey, i);
        });
    }

    ui_->Compare1 = ui_->View1->addAction(tr("&Compare with Original"));
    ui_->Compare1->setObjectName(QStringLiteral("Compare1"));
    ui_->Compare1->setCheckable(true);
    ui_->Compare1->setToolTip(tr("Shows the image as opened; holding Space does the same"));
    connect(ui_->Compare1, &QAction::toggled, this, [this] { ShowImage(); });
    CreateFrameCommands();
}

// An animation is shown one frame at a time; playing steps through the
// frames with the file's delays.
void TForm1::CreateFrameCommands()
{
    ui_->View1->addSeparator();
    auto addCommand = [this](const char* name, const QString& caption, const QKeySequence& key) {
        QAction* action = ui_->View1->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(key);
        action->setEnabled(false);
        return action;
    };
    ui_->PreviousFrame1 = addCommand("PreviousFrame1", tr("P&revious Frame"),
                                     QKeySequence(Qt::CTRL | Qt::Key_PageUp));
    ui_->NextFrame1 =
        addCommand("NextFrame1", tr("&Next Frame"), QKeySequence(Qt::CTRL | Qt::Key_PageDown));
    ui_->PlayFrames1 = addCommand("PlayFrames1", tr("&Play Animation"),
                                  QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    ui_->PlayFrames1->setCheckable(true);
    connect(ui_->PreviousFrame1, &QAction::triggered, this, [this] { StepFrame(-1); });
    connect(ui_->NextFrame1, &QAction::triggered, this, [this] { StepFrame(1); });
    frameTimer_ = new QTimer(this);
    frameTimer_->setSingleShot(true);
    connect(frameTimer_, &QTimer::timeout, this, [this] { StepFrame(1); });
    connect(ui_->PlayFrames1, &QAction::toggled, this, [this](bool playing) {
        if (playing)
            frameTimer_->start(session_->FrameDelay());
        else
            frameTimer_->stop();
    });
}

void TForm1::StepFrame(int step)
{
    if (Busy() || !session_->ShowFrame(session_->ShownFrame() + step)) return;
    ShowImage();
    ShowEffect();
    if (ui_->PlayFrames1->isChecked()) frameTimer_->start(session_->FrameDelay());
}

// Keep Alpha Channel shows what Save writes and gives the keyboard the
// mouse release's way to the alpha; the slider's rule still sets it.
void TForm1::CreateImageMenu()
{
    ui_->ImageMenu1 = ui_->MainMenu1->addMenu(tr("&Image"));
    ui_->ImageMenu1->setObjectName(QStringLiteral("ImageMenu1"));
    ui_->KeepAlpha1 = ui_->ImageMenu1->addAction(tr("&Keep Alpha Channel"));
    ui_->KeepAlpha1->setObjectName(QStringLiteral("KeepAlpha1"));
    ui_->KeepAlpha1->setCheckable(true);
    ui_->KeepAlpha1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    ui_->KeepAlpha1->setStatusTip(
        tr("Save writes the alpha channel, as after a mouse release on the slider; unchecked, "
           "it writes RGB, as after a change by keyboard"));
    connect(ui_->KeepAlpha1, &QAction::triggered, this,
            [this](bool keep) { Schedule(session_->KeepAlpha(keep)); });
}

// The client area is what lies between the menu bar and the status line.
void TForm1::SetClientSize()
{
    setMinimumWidth(kMinWidth - 2 * kFrameWidth);
    move(0, 0);
    resize(kClientWidth,
           kClientHeight + ui_->MainMenu1->sizeHint().height() + statusBar()->sizeHint().height());
}

// The first start, without settings, shows the window at its first size and place.
void TForm1::RestoreSettings()
{
    TSettings settings;
    restoreGeometry(settings.value(kGeometryKey).toByteArray());
    const QString zoomMode = settings.value(kZoomModeKey).toString();
    if (zoomMode == kFitValue) ui_->ScrollBox1->SetNewImageMode(ZoomMode::Fit);
    if (zoomMode == kActualSizeValue) ui_->ScrollBox1->SetNewImageMode(ZoomMode::ActualSize);
    const QList<QAction*> backgrounds = ui_->Backgrounds->actions();
    const int background = settings.value(kBackgroundKey, 0).toInt();
    if (background > 0 && background < backgrounds.size()) {
        backgrounds[background]->setChecked(true);
        ui_->Image1->SetBackground(static_cast<ViewBackground>(background));
    }
}

// --- creation and destruction ----------------------------------------------------

void TForm1::FormCreate()
{
    ui_->ThresholdBar = new TMyTrackBar(ui_->GroupBox1);  // freed with the window
    ui_->ThresholdBar->setObjectName(QStringLiteral("ThresholdBar"));
    ui_->GroupBox1->layout()->addWidget(ui_->ThresholdBar);
    ui_->ThresholdBar->setMinimum(0);
    ui_->ThresholdBar->setMaximum(255);
    ui_->ThresholdBar->setValue(0);
    ui_->ThresholdBar->setTickPosition(QSlider::NoTicks);
    setTabOrder(ui_->ThresholdBar, ui_->ScrollBox1);
    connect(ui_->ThresholdBar, &QSlider::valueChanged, this, &TForm1::ThresholdChanged);
    connect(ui_->ThresholdBar, &TMyTrackBar::OnMouseUp, this, &TForm1::ThresholdMouseUp);
    ui_->AlphaHistogram = new TAlphaHistogram(ui_->GroupBox1, ThresholdCaption(255));
    ui_->AlphaHistogram->setObjectName(QStringLiteral("AlphaHistogram"));
    connect(ui_->ThresholdBar, &QSlider::valueChanged, ui_->AlphaHistogram,
            &TAlphaHistogram::SetThreshold);

    // Exact entry: a value typed or stepped here moves the slider as its
    // arrow keys would, with the same preview and Save rule.
    ui_->ThresholdSpin = new QSpinBox(ui_->GroupBox1);
    ui_->ThresholdSpin->setObjectName(QStringLiteral("ThresholdSpin"));
    ui_->ThresholdSpin->setRange(0, 255);
    ui_->ThresholdSpin->setKeyboardTracking(false);
    ui_->ThresholdSpin->setAccessibleName(tr("Threshold"));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    ui_->GroupBox1->layout()->removeWidget(ui_->ThresholdBar);
    row->addWidget(ui_->ThresholdBar, 1);
    row->addWidget(ui_->ThresholdSpin);
    static_cast<QBoxLayout*>(ui_->GroupBox1->layout())->addLayout(row);
    setTabOrder(ui_->ThresholdBar, ui_->ThresholdSpin);
    ui_->Cleanup = new TCleanupControl(ui_->GroupBox1, row);
    setTabOrder(ui_->ThresholdSpin, ui_->Cleanup->First());
    connect(ui_->Cleanup, &TCleanupControl::Changed, this, &TForm1::CleanupChanged);
    connect(ui_->ThresholdSpin, &QSpinBox::valueChanged, ui_->ThresholdBar, &QSlider::setValue);
    connect(ui_->ThresholdBar, &QSlider::valueChanged, ui_->ThresholdSpin, &QSpinBox::setValue);

    session_ = std::make_unique<TImageSession>();  // both images, empty
    session_->ChangeCleanup(ui_->Cleanup->Options());
}

void TForm1::FormDestroy()
{
    session_.reset();
}

// --- menu commands --------------------------------------------------------------

// The dialogs start at the file last opened or saved, with its name.
void TForm1::Open1Click()
{
    if (ui_->OpenPictureDialog1->Execute(SessionFile()))
        OpenAfterAsking(ui_->OpenPictureDialog1->FileName());
}

void TForm1::Save1Click()
{
    if (ui_->SavePictureDialog1->Execute(SessionFile())) Save(ui_->SavePictureDialog1->FileName());
}

void TForm1::SaveOptimised1Click()
{
    TSaveOptimisedDialog& dialog = *ui_->SaveOptimisedDialog1;
    dialog.SetInterlaced(session_->Source().InterlaceMode != 0);
    if (dialog.Execute(OptimisedName(SessionFile())))
        SaveOptimised(dialog.FileName(), {.noInterlace = dialog.NoInterlace(),
                                          .keepFormat = dialog.KeepFormat(),
                                          .effort = dialog.MaxEffort() ? OptimizeEffort::Max
                                                                       : OptimizeEffort::Normal});
}

QString TForm1::SessionFile() const
{
    return QFile::decodeName(session_->FileName().c_str());
}

void TForm1::Exit1Click()
{
    close();
}

// The bitmap has no alpha; the PNG beside it keeps it, whether or not the
// last step dropped it from the working image.
void TForm1::Copy1Click()
{
    if (!RunPendingStep()) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restoreCursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    try {
        const TImageSession::Copied copied = session_->Copy();
        desktopClipboard_->Copy(
            copied.image, QByteArray(reinterpret_cast<const char*>(copied.pngWithAlpha.data()),
                                     qsizetype(copied.pngWithAlpha.size())));
    } catch (...) {
        TFailureText(TFailureText::Command::Copy, {}, std::current_exception()).Show(this);
    }
}

// A PNG on the clipboard is read as a file is opened, keeping its alpha; a
// bitmap otherwise. Like an open, a paste that fails leaves the images as
// they were and says why.
void TForm1::Paste1Click()
{
    if (!AskToSaveChanges([this] { Paste1Click(); })) return;
    RunPendingStep();
    try {
        const QByteArray png = desktopClipboard_->Png();
        if (png.isEmpty()) desktopClipboard_->Fetch();
        session_->Paste(
            std::span(reinterpret_cast<const uint8_t*>(png.constData()), size_t(png.size())));
    } catch (...) {
        TFailureText(TFailureText::Command::Paste, {}, std::current_exception()).Show(this);
        return;
    }
    ui_->AlphaHistogram->SetCounts(session_->Counts());
    ShowNewImage();
}

// The slider is disabled while the job runs, so the threshold the session
// opens with is the one the window shows when the images are taken.
void TForm1::Open(const QString& fileName)
{
    if (Busy()) {
        pendingOpen_ = fileName;
        return;
    }
    RunPendingStep();
    StartJob(JobKind::Open, fileName, session_->BeginOpen(LocalFileName(fileName)));
}

void TForm1::Save(const QString& fileName)
{
    if (Busy() || !RunPendingStep()) return;
    StartJob(JobKind::Save, fileName, session_->BeginSave(LocalFileName(fileName)));
}

// The pixels are those Save would write now; only the file's make-up
// differs.
void TForm1::SaveOptimised(const QString& fileName, OptimizeOptions options)
{
    if (Busy() || !RunPendingStep()) return;
    options.threads = UsableCores();
    StartJob(JobKind::SaveOptimised, fileName,
             session_->BeginSaveOptimised(
                 LocalFileName(fileName), options,
                 [job = job_](int32_t done, int32_t total) { job->ReportSteps(done, total); }));
}

void TForm1::QueueOpen(const QString& fileName)
{
    QMetaObject::invokeMethod(
        this, [this, fileName] { OpenAfterAsking(fileName); }, Qt::QueuedConnection);
}

void TForm1::QueueOpenFirst(const QStringList& files, FilesFrom from)
{
    if (files.isEmpty()) return;
    QueueOpen(files.first());
    if (files.size() == 1) return;
    const int count = int(files.size());
    const QString note =
        from == FilesFrom::Drop
            ? tr("%n files were dropped; DRAXL holds one image at a time and opens the first, %1.",
                 nullptr, count)
            : tr("%n files were given; DRAXL holds one image at a time and opens the first, %1.",
                 nullptr, count);
    ui_->StatusLine->ShowNote(note.arg(QFileInfo(files.first()).fileName()));
}

// The session took the images of an open or paste; a new image is shown
// from its top left corner. The caption shows the threshold it was made
// with from now on.
void TForm1::ShowNewImage()
{
    ShowImage();
    if (ui_->ScrollBox1->ShowNewImage())
        ui_->StatusLine->ShowNote(
            tr("Fitted to the window; View > Actual Size (%1) shows it at 1:1")
                .arg(ui_->ActualSize1->shortcut().toString(QKeySequence::NativeText)));
    ui_->GroupBox1->setTitle(ThresholdCaption(ui_->ThresholdBar->value()));
    ShowEffect();
    UpdateCommands();
}

// --- the view ----------------------------------------------------------------------

// While comparing, the view shows the image as opened; steps still rebuild
// the working copy, shown again once comparing ends.
void TForm1::ShowImage()
{
    const TPNGObject& shown = session_->ShownSource();
    const QSize size = session_->HasImage() ? QSize(shown.Width(), shown.Height()) : QSize();
    ui_->Image1->ShowParts(
        size, [this](const ViewPlace& place) { return session_->Part(place, Comparing()); });
}

bool TForm1::Comparing() const
{
    return ui_->Compare1->isChecked() || spaceComparing_;
}

void TForm1::SetComparing(bool comparing)
{
    if (spaceComparing_ == comparing) return;
    spaceComparing_ = comparing;
    ShowImage();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    return TakeCompareKey(watched, event) || QMainWindow::eventFilter(watched, event);
}

// Space compares whatever control of the window has the focus, before the
// control sees it: the spin box would type it, the check box toggle. Its
// dialogs and popups keep their own Space. Leaving the window ends
// comparing, as the key's release goes elsewhere. A held key repeats as
// release and press, which a busy window does not always see as a repeat:
// a release ends comparing only when no press follows at once.
bool TForm1::TakeCompareKey(QObject* watched, QEvent* event)
{
    if (watched == this && event->type() == QEvent::WindowDeactivate) SetComparing(false);
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    const auto* widget = qobject_cast<QWidget*>(watched);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (widget == nullptr || widget->window() != this || key->key() != Qt::Key_Space) return false;
    const bool press = event->type() == QEvent::KeyPress;
    if (press && key->modifiers() != Qt::NoModifier) return false;
    if (key->isAutoRepeat()) return true;
    if (press) {
        compareKeyReleased_->stop();
        SetComparing(true);
    } else {
        compareKeyReleased_->start();
    }
    return true;
}

// --- the slider -------------------------------------------------------------------

// Before the first image, and while a job runs, the slider only sets the
// threshold the next image opens with.
void TForm1::ThresholdChanged()
{
    const int threshold = ui_->ThresholdBar->value();
    if (Schedule(session_->ChangeThreshold(threshold)))
        ui_->GroupBox1->setTitle(ThresholdCaption(threshold));
}

void TForm1::ThresholdMouseUp()
{
    Schedule(session_->ReleaseThreshold());
}

void TForm1::CleanupChanged(const CleanupOptions& options)
{
    Schedule(session_->ChangeCleanup(options));
}

// Steps run from the event loop, so that the requests made until then merge
// into one.
bool TForm1::Schedule(TImageSession::Request request)
{
    if (request == TImageSession::Request::Queued)
        QMetaObject::invokeMethod(
            this, [this] { RunPendingStep(); }, Qt::QueuedConnection);
    return request != TImageSession::Request::Ignored;
}

// A step that fails (out of memory) is reported here, where the window knows
// what it was doing; the session keeps the image as opened and the next step
// tries again. Whether the working image is up to date is returned.
bool TForm1::RunPendingStep()
{
    std::optional<TImageSession::StepDone> done;
    try {
        done = session_->RunPendingStep();
    } catch (...) {
        ShowImage();
        ShowEffect();
        UpdateCommands();
        TFailureText(TFailureText::Command::Threshold, {}, std::current_exception()).Show(this);
        return false;
    }
    if (!done) return true;
    ShowImage();
    ShowEffect();
    UpdateCommands();
    catchUpDelay_->start();
    emit ThresholdApplied(done->threshold, done->alphaKept);
    return true;
}

// The rebuild's end comes from its own thread.
void TForm1::StartCatchUp()
{
    session_->StartCatchUp(
        [this] { QMetaObject::invokeMethod(this, &TForm1::CatchUpEnded, Qt::QueuedConnection); });
}

// A rebuild that fails (out of memory) is reported as a failed step is.
void TForm1::CatchUpEnded()
{
    try {
        if (session_->EndCatchUp()) catchUpDelay_->start();
    } catch (...) {
        ShowImage();
        UpdateCommands();
        TFailureText(TFailureText::Command::Threshold, {}, std::current_exception()).Show(this);
    }
}

// --- jobs on the worker thread ----------------------------------------------------

// From the start of a job until the session took its result.
bool TForm1::Busy() const
{
    return session_->Busy();
}

void TForm1::StartJob(JobKind kind, const QString& fileName, TImageSession::Job job)
{
    jobKind_ = kind;
    jobFile_ = fileName;
    focusBeforeJob_ = focusWidget();
    ui_->StatusLine->ShowJobWorking();
    const QString starting[] = {tr("Opening %1…"), tr("Saving %1…"), tr("Optimising %1…")};
    ui_->StatusLine->ShowJobText(starting[int(kind)], fileName);
    if (kind == JobKind::Save)
        job_->StartSave(job.image, std::move(job.run));
    else
        job_->Start(job.image, std::move(job.run));
    UpdateCommands();
}

// Disabling the slider for the job took the keyboard focus from it: the
// focus goes back to where it was.
void TForm1::JobFinished()
{
    const std::exception_ptr error = job_->TakeError();
    const TImageSession::JobEnd end = session_->EndJob(error == nullptr);
    UpdateCommands();
    QWidget* focus = focusBeforeJob_ != nullptr ? focusBeforeJob_.data() : ui_->ThresholdBar;
    focus->setFocus(Qt::OtherFocusReason);
    const std::function<void()> afterSave = std::exchange(afterSave_, {});
    if (error) {
        closeRequested_ = false;  // the user sees the error before anything closes
        ForgetMissingFile();
        ReportJobError(error, end.source);
    } else if (jobKind_ == JobKind::Open) {
        ShowOpened(end.notes);
    } else {
        ShowSaved(end.staleChunks);
        if (afterSave) QMetaObject::invokeMethod(this, afterSave, Qt::QueuedConnection);
    }
    if (std::exchange(closeRequested_, false)) {
        close();
        return;
    }
    if (!pendingOpen_.isEmpty()) QueueOpen(std::exchange(pendingOpen_, {}));
}

void TForm1::ShowOpened(const std::vector<std::string>& notes)
{
    TRecentFiles().Add(jobFile_);
    ShowRecentFiles();
    ui_->AlphaHistogram->SetCounts(session_->Counts());
    ShowNewImage();
    if (!notes.empty()) ui_->StatusLine->ShowDroppedChunks(notes);
}

void TForm1::ShowSaved(const std::vector<std::string>& staleChunks)
{
    ui_->StatusLine->ShowSaved(jobFile_, QFileInfo(jobFile_).size(), staleChunks);
}

// A file that is gone is no longer offered among the recent ones.
void TForm1::ForgetMissingFile()
{
    if (jobKind_ != JobKind::Open || QFileInfo::exists(jobFile_)) return;
    TRecentFiles().Remove(jobFile_);
    ShowRecentFiles();
}

void TForm1::ReportJobError(std::exception_ptr error, const SourceFacts& source)
{
    const auto command =
        jobKind_ == JobKind::Open ? TFailureText::Command::Open : TFailureText::Command::Save;
    TFailureText(command, jobFile_, error, source).Show(this);
}

// An open counts the rows it read, an optimised save its strategies; a
// plain save's bar measures the whole save and its text says what it does.
void TForm1::ShowProgress(int done, int total)
{
    if (!Busy()) return;
    ui_->StatusLine->ShowJobProgress(done, total);
    if (jobKind_ == JobKind::Save) return;
    const QString progress = jobKind_ == JobKind::Open ? tr("Reading %1: row %2 of %3")
                                                       : tr("Optimising %1: step %2 of %3");
    // %1 stays for the file's name, which the status line fits in.
    ui_->StatusLine->ShowJobText(
        progress.arg(QStringLiteral("%1"), QString::number(done), QString::number(total)),
        jobFile_);
}

// Compressing takes most of a save; its share of the bar is estimated.
void TForm1::ShowCompressing()
{
    if (!Busy() || jobKind_ != JobKind::Save) return;
    ui_->StatusLine->ShowJobText(tr("Saving %1: compressing…"), jobFile_);
}

// --- window state -----------------------------------------------------------------

void TForm1::UpdateCommands()
{
    const bool idle = !Busy();
    const bool hasImage = idle && session_->HasWorkingImage();
    ui_->Open1->setEnabled(idle);
    ui_->OpenRecent1->setEnabled(idle && ui_->ClearRecent1->isEnabled());
    ui_->Save1->setEnabled(hasImage);
    ui_->SaveOptimised1->setEnabled(hasImage);
    ui_->Exit1->setEnabled(idle);
    ui_->Copy1->setEnabled(hasImage);
    ui_->Paste1->setEnabled(idle && desktopClipboard_->HasImage());
    const bool animated = idle && session_->FrameCount() > 1;
    ui_->PreviousFrame1->setEnabled(animated);
    ui_->NextFrame1->setEnabled(animated);
    ui_->PlayFrames1->setEnabled(animated);
    if (!animated) ui_->PlayFrames1->setChecked(false);
    ShowThresholdControls(idle);
    ui_->StatusLine->SetBusy(!idle);
    ShowTitle();
}

// Controls that cannot act on the image are disabled and say why: an image
// without alpha has nothing for the threshold, and Binary alpha has no alpha
// to act on while Save writes RGB. Before the first image they set what it
// opens with.
void TForm1::ShowThresholdControls(bool idle)
{
    const bool applies = !session_->HasImage() || session_->ThresholdApplies();
    const QString noAlpha =
        applies ? QString()
                : tr("This image has no alpha channel: the threshold leaves it as it is");
    for (QWidget* control :
         std::initializer_list<QWidget*>{ui_->ThresholdBar, ui_->ThresholdSpin}) {
        control->setEnabled(idle && applies);
        control->setToolTip(noAlpha);
    }
    ui_->Cleanup->SetEnabled(idle && applies, noAlpha);
    const bool keepsAlpha = session_->SaveKeepsAlpha();
    ui_->Cleanup->SetBinaryAlphaEnabled(
        keepsAlpha, tr("Save writes RGB without alpha, so there is no alpha to make binary; "
                       "Image > Keep Alpha Channel (%1) brings the alpha back")
                        .arg(ui_->KeepAlpha1->shortcut().toString(QKeySequence::NativeText)));
    ui_->KeepAlpha1->setEnabled(idle && session_->HasImage() && applies);
    ui_->KeepAlpha1->setChecked(keepsAlpha);
}

// The title names the image and marks unsaved changes.
void TForm1::ShowTitle()
{
    setWindowTitle(session_->HasImage() ? QStringLiteral("DRAXL - %1[*]").arg(ImageName())
                                        : QStringLiteral("DRAXL"));
    setWindowModified(session_->HasImage() && session_->Modified());
}

QString TForm1::ImageName() const
{
    const QString file = QFile::decodeName(QByteArray::fromStdString(session_->FileName()));
    return file.isEmpty() ? tr("pasted image") : QFileInfo(file).fileName();
}

void TForm1::OpenAfterAsking(const QString& fileName)
{
    if (AskToSaveChanges([this, fileName] { Open(fileName); })) Open(fileName);
}

// Before the image is closed or replaced: whether the caller may go on now.
// Save asks for a file; then runs once that save has succeeded, and a save
// that fails or is cancelled keeps the image and the window.
bool TForm1::AskToSaveChanges(std::function<void()> then)
{
    if (!session_->HasImage() || !session_->Modified()) return true;
    QMessageBox box(QMessageBox::Question, QStringLiteral("DRAXL"),
                    tr("Save changes to %1?").arg(ImageName()),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setObjectName(QStringLiteral("SaveChangesBox"));
    box.setDefaultButton(QMessageBox::Save);
    const int answer = box.exec();
    if (answer == QMessageBox::Discard) return true;
    if (answer == QMessageBox::Save && ui_->SavePictureDialog1->Execute()) {
        Save(ui_->SavePictureDialog1->FileName());
        if (Busy()) afterSave_ = std::move(then);
    }
    return false;
}

void TForm1::ShowEffect()
{
    ui_->StatusLine->ShowEffect(session_->Source(), session_->LastResult(), session_->Cleanup(),
                                session_->SaveKeepsAlpha(),
                                {session_->ShownFrame(), session_->FrameCount()});
}

void TForm1::ShowPixel(QPoint pixel)
{
    if (pixel.x() < 0 || !session_->HasImage()) {
        ui_->StatusLine->ShowPixel(pixel, {});
        return;
    }
    // A readout that cannot be had (out of memory) is left out.
    try {
        ui_->StatusLine->ShowPixel(pixel,
                                   session_->SamplesShown(pixel.x(), pixel.y(), Comparing()));
    } catch (const std::exception&) {
        ui_->StatusLine->ShowPixel(QPoint(-1, -1), {});
    }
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
    if (!AskToSaveChanges([this] { close(); })) {
        event->ignore();
        return;
    }
    TSettings().setValue(kGeometryKey, saveGeometry());
    QMainWindow::closeEvent(event);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    if (!Busy() && !DraggedFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event)
{
    const QStringList files = DraggedFiles(event->mimeData());
    if (Busy() || files.isEmpty()) return;
    event->acceptProposedAction();
    QueueOpenFirst(files, FilesFrom::Drop);
}

}  // namespace draxl
