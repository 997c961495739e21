#pragma once
// The main window: the settings of a conversion, the list of pictures and the status bar,
// with the ways to fill the list and the button that converts it.
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/messages/failure_reasons.h"
#include "app/picture_list.h"
#include "app/qt/run_worker.h"
#include "convert/conversion_run.h"

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;

namespace vorlix {

class TFormDialogs;
class TGatherWorker;
class TPictureListBox;
class TUpDown;

// Two text panels and, while a run is under way, its progress.
class TStatusBar : public QWidget {
    Q_OBJECT
public:
    explicit TStatusBar(QWidget* parent);
    QLabel* Panel(int index) const { return panels_[index == 0 ? 0 : 1]; }
    QProgressBar* ProgressBar() const { return progress_; }

private:
    QLabel* panels_[2];
    QProgressBar* progress_;
};

class TMainForm : public QWidget, private TRunSink {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The seam for the report and error boxes, the question and the import dialog.
    void SetDialogs(std::unique_ptr<TFormDialogs> dialogs);
    // The clock a run's time is measured on, in seconds (tests fix it).
    void SetClock(std::function<double()> now) { now_ = std::move(now); }
    // Files converted at once during a run.
    void SetJobs(int jobs) { jobs_ = jobs < 1 ? 1 : jobs; }
    // Also told what each run does, on the run's own thread and before the window hears of
    // it (a test acts at a chosen point of a run through it); nullptr for none.
    void SetRunWatcher(TRunObserver* watcher) { watcher_ = watcher; }
    bool Running() const { return running_; }
    // A drop or an import is searching its folders.
    bool Gathering() const { return gather_ != nullptr; }
    // The run itself; not to be touched while Running().
    TConversionRun& Run() { return run_; }
    // The settings as the last run (or a refused one) read them; the resize mode as clicked.
    const ConversionSettings& Settings() const { return settings_; }
    // What the last import or drop gathered.
    const TPictureList& PictureList() const { return pictureList_; }
    // What the last run did.
    const TRunReport& LastReport() const { return lastReport_; }
    TResizeMode ResizeMode() const { return resizeMode_; }

    void SetStatusText(int panel, const QString& text);
    QString StatusText(int panel) const;

    // What the window does when it is used.
    void onFilesDropped(const std::vector<std::string>& paths);
    // Paths given to the program, added as a drop adds them.
    void AddCommandLinePaths(const std::vector<std::string>& paths) { onFilesDropped(paths); }
    void onImport();
    void onDelete();
    void onClear();
    void onListDoubleClick();
    void onResizeModeClick(QRadioButton* sender);
    // Starts a run; during a run, stops it (the button then reads "停止").
    void onConvert();
    // Stops the run under way: no new file starts, its report says it was stopped.
    void onStop();
    // Shows what the run has done since it was last shown: the entries' outcomes, the
    // progress and the count with the time left. A timer calls it a few times a second
    // during a run, whatever the number of files; the run's start and end call it at once.
    void ShowRunProgress();
    // How many times ShowRunProgress has redrawn the progress during the runs so far.
    int ProgressRedraws() const { return progressRedraws_; }

    // The controls; each one's object name is its designed name (form_layout.h).
    QWidget* settingsPanel;
    QGroupBox* jpegGroup;
    QLabel* jpegQualityLabel;
    QLineEdit* jpegQualityEdit;
    TUpDown* jpegQualitySpinner;
    QGroupBox* pngGroup;
    QLabel* pngColorsLabel;
    QComboBox* pngColorsCombo;
    QGroupBox* gifGroup;
    QLabel* gifColorsLabel;
    QComboBox* gifColorsCombo;
    TPictureListBox* pictureListBox;
    QWidget* conversionPanel;
    QGroupBox* resizeGroup;
    QRadioButton* originalSizeRadio;
    QRadioButton* percentRadio;
    QRadioButton* fixedSizeRadio;
    QLineEdit* zoomPercentEdit;
    TUpDown* zoomPercentSpinner;
    QLineEdit* widthEdit;
    TUpDown* widthSpinner;
    QLineEdit* heightEdit;
    TUpDown* heightSpinner;
    QGroupBox* targetFormatGroup;
    QComboBox* targetFormatCombo;
    QPushButton* clearButton;
    QPushButton* convertButton;
    TStatusBar* statusBar;
    QMenu* listMenu;
    QAction* importAction;
    QAction* menuSeparator;
    QAction* clearAction;
    QAction* deleteAction;
    // Esc during a run.
    QAction* stopAction;

signals:
    // After the report (or the error box) of a run has been closed, or the question before
    // it answered 取消.
    void RunFinished();
    // After a drop or an import has added what it gathered to the list.
    void GatherFinished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    // The remembered settings into the controls, and each later change remembered.
    void RestoreRemembered();
    void RememberChanges();
    void SetRunning(bool running);
    // Gathers paths on the gathering thread; the list grows when it is done.
    void Gather(std::vector<std::string> paths);
    void GatherDone();
    // Asks before a run that would write over listed originals; false: do not run.
    bool ConfirmOverwrite(const std::vector<std::string>& entries);
    void ShowProgressText();
    void FinishRun(std::optional<TRunReport> report, std::optional<TCaughtError> error);
    // Adds what PictureList gathered to the list box and shows the count.
    void ShowGathered();
    void ShowCount();
    // Runs a handler; what escapes it is shown in the error box.
    template <class F>
    void Guarded(F&& handler);
    void ShowException(const TCaughtError& error);
    // The keys: Ctrl+O imports, Delete deletes in the list, Enter in it converts, Esc stops.
    void BindKeys();
    // Shown for what a run leaves no room for (an import, a drop), and a gathering (a run).
    void RefuseDuringRun();
    void RefuseDuringGathering();
    // Turns the controls' texts into settings_, each stored as soon as it is read; a text
    // that is not an integer raises EConvertError there.
    void ReadSettings();

    void RunNewsArrived() override { ShowRunProgress(); }

    TConversionRun run_;
    ConversionSettings settings_;
    TPictureList pictureList_;
    TRunReport lastReport_;
    // What the last drop or import could not read; a clear forgets it.
    std::vector<GatherProblem> gatherProblems_;
    int runTotal_ = 0;
    int runDone_ = 0;
    // The run's converted files that carry warnings, in list order, for its report.
    std::vector<TWarnedFile> runWarnings_;
    double runStart_ = 0;
    int progressRedraws_ = 0;
    TResizeMode resizeMode_ = TResizeMode::None;
    int jobs_ = 1;
    bool running_ = false;
    bool closePending_ = false;
    bool boxOpen_ = false;  // the report or the question before a run is open
    bool askBeforeOverwrite_ = true;
    std::function<double()> now_;
    TRunObserver* watcher_ = nullptr;
    std::unique_ptr<TFormDialogs> dialogs_;
    std::unique_ptr<TRunWorker> worker_;
    std::unique_ptr<TGatherWorker> gather_;
    QTimer* progressTimer_ = nullptr;
};

// How many of the entries (sorted, each once) a run with settings would write over.
int CountOverwritten(const std::vector<std::string>& entries, const ConversionSettings& settings);

// The caption of the error box.
QString ApplicationTitle();

}  // namespace vorlix
