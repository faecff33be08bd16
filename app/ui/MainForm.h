// The tool's one window: the working image in a zoomable view above the
// threshold slider, with the File, Edit and View menus. The images, the
// threshold and what Save writes belong to the session (TImageSession); the
// window keeps the widgets, runs the session's jobs on a worker and shows
// what they return. The view (TZoomView), the status line (TStatusLine) and
// the choice of what happens below the threshold (TCleanupControl) are
// classes of their own.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>

#include "app/session/ImageSession.h"

class QTimer;

namespace draxl {

class TDesktopClipboard;
class TFileJob;
class TPNGObject;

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
    // Saves the same pixels as Save in a file as small as the library can
    // make it, as options say (their threads aside: the job takes every core).
    void SaveOptimised(const QString& fileName, OptimizeOptions options);
    // Opens fileName on the next turn of the event loop.
    void QueueOpen(const QString& fileName);
    // Opens the first of files (the command line's or a drop's) and tells on
    // the status line when others were left out.
    enum class FilesFrom { CommandLine, Drop };
    void QueueOpenFirst(const QStringList& files, FilesFrom from);
    bool Busy() const;

    // The image as opened and the working copy the threshold rebuilds.
    const TPNGObject& SourceImage() const { return session_->Source(); }
    const TPNGObject& WorkingImage() const { return session_->Working(); }

signals:
    // A threshold step reached the view: the working image was rebuilt with
    // threshold, opaque or with its alpha kept.
    void ThresholdApplied(int threshold, bool alphaKept);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    enum class JobKind { Open, Save, SaveOptimised };

    void CreateComponents();
    void CreateMenu();
    void CreateViewMenu();
    void CreateFrameCommands();
    void CreateImageMenu();
    void ShowRecentFiles();
    void SetClientSize();
    void RestoreSettings();

    void FormCreate();
    void FormDestroy();
    void Open1Click();
    void Save1Click();
    void SaveOptimised1Click();
    QString SessionFile() const;
    void Exit1Click();
    void Copy1Click();
    void Paste1Click();
    void ThresholdChanged();
    void ThresholdMouseUp();
    void CleanupChanged(const CleanupOptions& options);

    void SetComparing(bool comparing);
    bool Comparing() const;
    bool TakeCompareKey(QObject* watched, QEvent* event);
    void ShowImage();
    // Shows the frame step frames on, round the animation.
    void StepFrame(int step);

    bool Schedule(TImageSession::Request request);
    bool RunPendingStep();
    void StartCatchUp();
    void CatchUpEnded();
    void ShowNewImage();
    void StartJob(JobKind kind, const QString& fileName, TImageSession::Job job);
    void JobFinished();
    void ShowOpened(const std::vector<std::string>& notes);
    void ShowSaved(const std::vector<std::string>& staleChunks);
    void ForgetMissingFile();
    void ReportJobError(std::exception_ptr error, const SourceFacts& source);
    void ShowProgress(int done, int total);
    void ShowCompressing();
    void UpdateCommands();
    void ShowThresholdControls(bool idle);
    void ShowTitle();
    QString ImageName() const;
    void OpenAfterAsking(const QString& fileName);
    bool AskToSaveChanges(std::function<void()> then);
    void ShowEffect();
    void ShowPixel(QPoint pixel);

    // The form's components, made in one place.
    struct Ui;
    std::unique_ptr<Ui> ui_;
    std::unique_ptr<TImageSession> session_;  // from FormCreate to FormDestroy
    TFileJob* job_ = nullptr;
    TDesktopClipboard* desktopClipboard_ = nullptr;
    // The job that runs: what it does and to which file, for its progress
    // and its error box. Its kind indexes the texts that show it.
    JobKind jobKind_ = JobKind::Open;
    QString jobFile_;
    QString pendingOpen_;               // asked for while a job ran
    QPointer<QWidget> focusBeforeJob_;  // gets the focus back from the job
    bool spaceComparing_ = false;
    QTimer* compareKeyReleased_ = nullptr;  // ends comparing unless the key repeats
    QTimer* catchUpDelay_ = nullptr;        // restarted by each step
    QTimer* frameTimer_ = nullptr;          // the frame shown's delay while playing
    bool closeRequested_ = false;
    std::function<void()> afterSave_;  // what the save of unsaved changes was for
};

}  // namespace draxl
