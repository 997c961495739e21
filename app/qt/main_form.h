#pragma once
// The main window: the settings of a conversion, the list of pictures and the status bar,
// with the ways to fill the list and the button that converts it.
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

namespace vorlix {

class TFormDialogs;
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

    // The seam for the report and error boxes and the import dialog.
    void SetDialogs(std::unique_ptr<TFormDialogs> dialogs);
    // Files converted at once during a run.
    void SetJobs(int jobs) { jobs_ = jobs < 1 ? 1 : jobs; }
    // Also told what each run does, on the run's own thread and before the window hears of
    // it (a test acts at a chosen point of a run through it); nullptr for none.
    void SetRunWatcher(TRunObserver* watcher) { watcher_ = watcher; }
    bool Running() const { return running_; }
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
    void onImport();
    void onDelete();
    void onClear();
    void onListDoubleClick();
    void onResizeModeClick(QRadioButton* sender);
    // Starts a run; during a run, stops it (the button then reads "停止").
    void onConvert();
    // Stops the run under way: no new file starts, its report says it was stopped.
    void onStop();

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
    // After the report (or the error box) of a run has been closed.
    void RunFinished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void SetRunning(bool running);
    // Adds what PictureList gathered to the list box and shows the count.
    void ShowGathered();
    void ShowCount();
    // Runs a handler; what escapes it is shown in the error box.
    template <class F>
    void Guarded(F&& handler);
    void ShowException(const std::string& message);
    // The keys: Ctrl+O imports, Delete deletes in the list, Enter in it converts, Esc stops.
    void BindKeys();
    // Shown for what a run leaves no room for (an import, a drop).
    void RefuseDuringRun();
    // Turns the controls' texts into settings_, each stored as soon as it is read; a text
    // that is not an integer raises EConvertError there.
    void ReadSettings();

    void RunStarted(const std::vector<std::string>& entries) override;
    void RunFileDone(int index, const std::string& path, ConvertResult result, const TFileReason& reason) override;
    void RunEnded(const std::optional<TRunReport>& report, const std::optional<std::string>& error) override;

    TConversionRun run_;
    ConversionSettings settings_;
    TPictureList pictureList_;
    TRunReport lastReport_;
    // What the last drop or import could not read; a clear forgets it.
    std::vector<GatherProblem> gatherProblems_;
    int runTotal_ = 0;
    TResizeMode resizeMode_ = TResizeMode::None;
    int jobs_ = 1;
    bool running_ = false;
    bool closePending_ = false;
    TRunObserver* watcher_ = nullptr;
    std::unique_ptr<TFormDialogs> dialogs_;
    std::unique_ptr<TRunWorker> worker_;
};

// The caption of the error box.
QString ApplicationTitle();

}  // namespace vorlix
