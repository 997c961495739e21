#pragma once
// The list of pictures to convert: kept sorted by the picture list's own order, duplicates
// allowed, several entries selectable, and a target for files dropped from a file manager.
// After a run each entry shows what became of it.
//
// The entries live in a model of their own rather than one widget item each, so that a
// photo archive of a hundred thousand pictures is listed in one step and held in a few
// megabytes; the view only ever asks for the rows it shows.
#include <QAbstractListModel>
#include <QIcon>
#include <QListView>
#include <cstdint>
#include <string>
#include <vector>

class QMimeData;

namespace vorlix {

// What the last run did with an entry; None before any run, or for an entry added since.
enum class EntryOutcome : uint8_t { None, Done, Failed, Skipped, NotStarted };

// The word an outcome is told by ("成功", "失败", "跳过", "未开始"; "" for None).
QString OutcomeWord(EntryOutcome outcome);
// Drawn, not loaded, so that no image plugin or theme is needed: a check, a cross, a dash
// and an empty ring, each of its own colour, so they differ in shape as well as colour;
// None is a blank of the same size.
QIcon OutcomeIcon(EntryOutcome outcome);

class TPictureListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    int Count() const { return static_cast<int>(entries_.size()); }
    const std::string& PathAt(int row) const { return entries_[static_cast<size_t>(row)].path; }
    EntryOutcome OutcomeAt(int row) const { return entries_[static_cast<size_t>(row)].outcome; }
    // Merges paths (in any order) into the sorted entries in one step; a path already listed
    // goes after its copies.
    void Add(std::vector<std::string> paths);
    // The entries become a run's paths, already in the picture list's order, their
    // outcomes to come (until then each keeps the room of its mark, so the names stay in
    // one column).
    void Replace(std::vector<std::string> paths);
    void Clear();
    // Keeps the rows for which keep[row] is true.
    void Keep(const std::vector<bool>& keep);
    // Sets a row's outcome and what it adds (a failure's reason, a converted file's note)
    // without telling the view; Changed(first, last) then tells it once for all of them.
    void SetOutcome(int row, EntryOutcome outcome, std::string note);
    void Changed(int first, int last);

    // The texts a row shows when pointed at, and gives the accessibility tools.
    QString Text(int row) const;
    QString Description(int row) const;
    QString ToolTip(int row) const;

private:
    struct TEntry {
        std::string path;
        std::string note;
        EntryOutcome outcome = EntryOutcome::None;
    };
    std::vector<TEntry> entries_;
    bool marksShown_ = false;  // since the last run began, until the list is cleared
};

class TPictureListBox : public QListView {
    Q_OBJECT
public:
    explicit TPictureListBox(QWidget* parent);

    TPictureListModel& Model() { return *model_; }
    const TPictureListModel& Model() const { return *model_; }
    int count() const { return model_->Count(); }
    void clear() { model_->Clear(); }

    // Paths are kept as the bytes the file system gave, whatever their encoding; the shown
    // text is only their decoded form.
    void AddPath(const std::string& path);
    void AddPaths(std::vector<std::string> paths);
    // The list becomes the run's entries (sorted, each once), their outcomes to come.
    void SetEntries(std::vector<std::string> paths);
    std::vector<std::string> Paths() const;
    std::string PathAt(int row) const;
    // The rows holding path (repeats sit side by side in the sorted list).
    std::vector<int> RowsOf(const std::string& path) const;
    // Deletes the selected entries; returns how many went.
    int DeleteSelected();
    int SelectedCount() const;

    // The local paths a drop carries, byte for byte (text/uri-list is read raw so that
    // names which are not valid UTF-8 survive).
    static std::vector<std::string> DroppedPaths(const QMimeData* mime);

signals:
    void FilesDropped(const std::vector<std::string>& paths);
    // A double-click anywhere in the list, on an entry or not.
    void DoubleClicked();
    // Enter or Return pressed in the list.
    void EnterPressed();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The first row whose path does not sort before path (upper: after path).
    int LowerRow(const std::string& path, bool upper) const;

    TPictureListModel* model_;  // a child of the view
};

}  // namespace vorlix
