// The tool's one window: the working image in a scrollable view above the
// threshold slider, with the File and Edit menus. Components and handlers
// keep the names of the form they come from.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>

class QAction;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QScrollArea;

namespace draxl {

class TDesktopClipboard;
class TImageJob;
class TImageView;
class TMyTrackBar;
class TOpenPictureDialog;
class TPNGObject;
class TSavePictureDialog;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The reactions to a chosen file. Reading and writing run on a worker
    // thread; the window takes no other reaction until they are done. A file
    // is read into an image of its own, which replaces the opened one only
    // when the whole file was read. An open asked for while a job runs
    // follows it (only the newest one); a save is refused then, as its
    // command is.
    void Open(const QString& fileName);
    void Save(const QString& fileName);
    // Opens fileName on the next turn of the event loop.
    void QueueOpen(const QString& fileName);
    // Opens the first of files (the command line's or a drop's) and tells on
    // the status line when others were left out; how names where they came
    // from ("given", "dropped").
    void QueueOpenFirst(const QStringList& files, const QString& how);
    bool Busy() const;

    QFrame* Panel1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QScrollArea* ScrollBox1 = nullptr;
    TImageView* Image1 = nullptr;
    QMenuBar* MainMenu1 = nullptr;
    QMenu* File1 = nullptr;
    QAction* Open1 = nullptr;
    QAction* Save1 = nullptr;
    QAction* N1 = nullptr;
    QAction* Exit1 = nullptr;
    QMenu* Edit1 = nullptr;
    QAction* Copy1 = nullptr;
    QAction* Paste1 = nullptr;
    TOpenPictureDialog* OpenPictureDialog1 = nullptr;
    TSavePictureDialog* SavePictureDialog1 = nullptr;
    QLabel* EffectLine = nullptr;
    QLabel* JobLabel = nullptr;
    QProgressBar* JobProgress = nullptr;
    TMyTrackBar* ThresholdBar = nullptr;

    std::unique_ptr<TPNGObject> SourceImage;
    std::unique_ptr<TPNGObject> WorkingImage;

signals:
    // A threshold step reached the view: the working image was rebuilt with
    // threshold, opaque or with its alpha kept.
    void ThresholdApplied(int threshold, bool alphaKept);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    enum class Step { None, Opaque, AlphaKept };
    enum class JobKind { Open, Save };

    void CreateComponents();
    void CreateMenu();
    void CreateStatusLine();
    void SetClientSize();

    void FormCreate();
    void FormDestroy();
    void Open1Click();
    void Save1Click();
    void Exit1Click();
    void Copy1Click();
    void Paste1Click();
    void ThresholdChanged();
    void ThresholdMouseUp();

    void RequestStep(Step step);
    void RunPendingStep();
    void TakeImages(std::unique_ptr<TPNGObject> source, std::unique_ptr<TPNGObject> working,
                    const QString& title);
    void StartJob(JobKind kind, const QString& fileName, TPNGObject& image,
                  std::function<void()> work, std::function<void()> done);
    void JobFinished();
    void ReportJobError(std::exception_ptr error);
    void ShowProgress(int rowsDone, int rowsTotal);
    void ShowCompressing();
    void ShowJobText(const QString& text);
    void UpdateCommands();
    void ShowEffect();

    TImageJob* job_ = nullptr;
    TDesktopClipboard* desktopClipboard_ = nullptr;
    std::function<void()> afterJob_;
    // The job that runs: what it does and to which file, for its progress
    // and its error box.
    JobKind jobKind_ = JobKind::Open;
    QString jobFile_;
    // An open's images until the whole file is read.
    std::unique_ptr<TPNGObject> openedSource_;
    std::unique_ptr<TPNGObject> openedWorking_;
    QString pendingOpen_;               // asked for while a job ran
    QPointer<QWidget> focusBeforeJob_;  // gets the focus back from the job
    Step pendingStep_ = Step::None;
    bool busy_ = false;  // from the start of a job until its result is shown
    bool closeRequested_ = false;
};

}  // namespace draxl
