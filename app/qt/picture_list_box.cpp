/*
 * Keeps picture paths in sorted order with a run outcome and note beside each, and shows them in a
 * list view that takes dropped files. The view passes its changes to the model, which rebuilds its
 * entry vector inside a model reset, while outcomes are written row by row and announced
 * afterwards as one range. Merging and searching both rely on the entries staying in
 * PictureOrderLess order. Drops, double-clicks and Enter leave as signals: a drop adds nothing to
 * the list here, so whoever handles FilesDropped must do that.
 */
#include "app/qt/picture_list_box.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QUrl>
#include <algorithm>
#include <iterator>

#include "app/picture_list.h"
#include "app/qt/row_height_delegate.h"

namespace vorlix {
namespace {

// The mark's side in the view's logical pixels. DrawOutcome has its own grid of 12 units and
// scales it to the side it is given, so the shapes need no edit if this changes.
constexpr int kIconSize = 12;

// The length is passed along, so the bytes are copied whole instead of up to the first zero byte.
std::string ToStd(const QByteArray& bytes) { return std::string(bytes.constData(), static_cast<size_t>(bytes.size())); }

// For notes, which are read as UTF-8. Paths go through QFile::decodeName instead, because their
// bytes are in the file system's encoding.
QString FromStd(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Enter, move and drop all ask this one question, so they agree on what is accepted. True means
// only that URLs are offered; DroppedPaths may still find no local file among them.
bool CarriesFiles(const QMimeData* mime) { return mime && (mime->hasFormat("text/uri-list") || mime->hasUrls()); }

// One outcome's mark on a square of side pixels.
QPixmap DrawOutcome(EntryOutcome outcome, int side) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The coordinates below are on a 12 by 12 grid. With a side of 36 the factor is 3, so the
    // point (6, 6) lands at (18, 18).
    p.scale(side / 12.0, side / 12.0);
    const QRectF disc(0.5, 0.5, 11, 11);
    QPen mark(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (outcome) {
        case EntryOutcome::Done:
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x2E, 0x8B, 0x3A));
            p.drawEllipse(disc);
            p.setPen(mark);
            p.drawPolyline(QPolygonF({QPointF(3.2, 6.2), QPointF(5.2, 8.3), QPointF(8.9, 3.9)}));
            break;
        case EntryOutcome::Failed:
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xC6, 0x28, 0x28));
            p.drawEllipse(disc);
            p.setPen(mark);
            p.drawLine(QPointF(3.8, 3.8), QPointF(8.2, 8.2));
            p.drawLine(QPointF(8.2, 3.8), QPointF(3.8, 8.2));
            break;
        case EntryOutcome::Skipped:
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x4A, 0x6F, 0xA5));
            p.drawEllipse(disc);
            p.setPen(mark);
            p.drawLine(QPointF(3.5, 6), QPointF(8.5, 6));
            break;
        case EntryOutcome::NotStarted:
            p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1.4));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
            break;
        // Nothing is drawn, which leaves the transparent square: a blank that takes the same room
        // as a mark.
        case EntryOutcome::None: break;
    }
    return pixmap;
}

}  // namespace

QString OutcomeWord(EntryOutcome outcome) {
    switch (outcome) {
        case EntryOutcome::Done: return QString::fromUtf8("成功");
        case EntryOutcome::Failed: return QString::fromUtf8("失败");
        case EntryOutcome::Skipped: return QString::fromUtf8("跳过");
        case EntryOutcome::NotStarted: return QString::fromUtf8("未开始");
        case EntryOutcome::None: break;
    }
    return QString();
}

QIcon OutcomeIcon(EntryOutcome outcome) {
    // Built once, on the window's thread, the only one that draws; sharp at twice and
    // three times the size on scaled screens.
    const auto build = [](EntryOutcome o) {
        QIcon icon;
        for (int scale = 1; scale <= 3; ++scale) icon.addPixmap(DrawOutcome(o, kIconSize * scale));
        return icon;
    };
    // The outcome's numeric value is the index, so this order must match the enum's: Done is 1 and
    // finds the second icon. A new outcome needs its icon here at the same position, or the lookup
    // reads past the array.
    static const QIcon icons[] = {build(EntryOutcome::None), build(EntryOutcome::Done), build(EntryOutcome::Failed),
                                  build(EntryOutcome::Skipped), build(EntryOutcome::NotStarted)};
    return icons[static_cast<int>(outcome)];
}

// A list has no children, so a valid parent gets 0, as Qt's item models expect; only the invisible
// root has rows.
int TPictureListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }

QString TPictureListModel::Text(int row) const {
    const std::string& path = PathAt(row);
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

// The note follows the word in a form that depends on the outcome: Done with note x reads 成功（x）,
// Failed with x reads 失败：x. Without a note the word stands alone, and None gives an empty string
// whatever its note.
QString TPictureListModel::Description(int row) const {
    const TEntry& e = entries_[static_cast<size_t>(row)];
    QString text = OutcomeWord(e.outcome);
    if (e.note.empty() || e.outcome == EntryOutcome::None) return text;
    if (e.outcome == EntryOutcome::Done)
        return text + QString::fromUtf8("（") + FromStd(e.note) + QString::fromUtf8("）");
    return text + QString::fromUtf8("：") + FromStd(e.note);
}

QString TPictureListModel::ToolTip(int row) const {
    // Pointing at an entry shows its whole path and, after a run, what became of it.
    if (OutcomeAt(row) == EntryOutcome::None) return Text(row);
    return Text(row) + QLatin1Char('\n') + Description(row);
}

QVariant TPictureListModel::data(const QModelIndex& index, int role) const {
    // The row accessors index the vector unchecked, so a stale index past the end has to be turned
    // away here.
    if (!index.isValid() || index.row() >= Count()) return {};
    const int row = index.row();
    switch (role) {
        case Qt::DisplayRole: return Text(row);
        case Qt::ToolTipRole: return ToolTip(row);
        case Qt::AccessibleDescriptionRole: return Description(row);
        case Qt::DecorationRole:
            // Before any run there is no decoration at all, so names start at the left edge. Once
            // marks are shown, an entry without an outcome gets the blank icon and stays in line
            // with the others.
            if (OutcomeAt(row) == EntryOutcome::None && !marksShown_) return {};
            return OutcomeIcon(OutcomeAt(row));
        case Qt::ForegroundRole:
            // A failure stands out in a long list without reading the icons.
            if (OutcomeAt(row) == EntryOutcome::Failed) return QColor(0xB0, 0x10, 0x10);
            return {};
        default: return {};
    }
}

// Sorts only the newcomers and merges them in one pass, which is cheaper than inserting them
// singly. With a and c listed, adding c and b gives a, b, the old c, the new c. The merge needs
// entries_ to be sorted already. Existing entries keep their outcomes and notes, but the reset
// clears the view's selection.
void TPictureListModel::Add(std::vector<std::string> paths) {
    if (paths.empty()) return;
    std::stable_sort(paths.begin(), paths.end(), PictureOrderLess);
    std::vector<TEntry> added;
    added.reserve(paths.size());
    for (std::string& p : paths) added.push_back({std::move(p), {}, EntryOutcome::None});
    std::vector<TEntry> merged;
    merged.reserve(entries_.size() + added.size());
    // What is listed already comes first among equals, so a repeat shows after its first copy.
    std::merge(std::make_move_iterator(entries_.begin()), std::make_move_iterator(entries_.end()),
               std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()), std::back_inserter(merged),
               [](const TEntry& a, const TEntry& b) { return PictureOrderLess(a.path, b.path); });
    beginResetModel();
    entries_ = std::move(merged);
    endResetModel();
}

// Nothing is sorted here: paths out of order would break the merge in Add and the binary search in
// LowerRow.
void TPictureListModel::Replace(std::vector<std::string> paths) {
    std::vector<TEntry> entries;
    entries.reserve(paths.size());
    for (std::string& p : paths) entries.push_back({std::move(p), {}, EntryOutcome::None});
    beginResetModel();
    entries_ = std::move(entries);
    marksShown_ = true;
    endResetModel();
}

void TPictureListModel::Clear() {
    beginResetModel();
    entries_.clear();
    // clear() alone keeps the vector's capacity; this asks for the memory of a long list to be
    // given back.
    entries_.shrink_to_fit();
    marksShown_ = false;
    endResetModel();
}

// Compacts in place and in order, so the list stays sorted. With keep = {true, false, true}, row 2
// moves to row 1 and the size becomes 2. Rows beyond the end of keep are dropped.
void TPictureListModel::Keep(const std::vector<bool>& keep) {
    beginResetModel();
    size_t out = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (i >= keep.size() || !keep[i]) continue;
        // Skipped while nothing has been removed yet, since moving an entry onto itself could lose
        // its strings.
        if (out != i) entries_[out] = std::move(entries_[i]);
        ++out;
    }
    entries_.resize(out);
    endResetModel();
}

void TPictureListModel::SetOutcome(int row, EntryOutcome outcome, std::string note) {
    // A row outside the list is ignored. A row number holds only until the next Add, Replace,
    // Clear or Keep, after which it may name another entry.
    if (row < 0 || row >= Count()) return;
    TEntry& e = entries_[static_cast<size_t>(row)];
    e.outcome = outcome;
    e.note = std::move(note);
}

void TPictureListModel::Changed(int first, int last) {
    // An empty range, such as 0 to -1 for an empty list, announces nothing.
    if (first > last || first < 0 || last >= Count()) return;
    // No roles are named, which tells the view that any of them may have changed; an outcome
    // affects the icon, the colour and the tooltip together.
    emit dataChanged(index(first), index(last));
}

TPictureListBox::TPictureListBox(QWidget* parent) : QListView(parent), model_(new TPictureListModel(this)) {
    setModel(model_);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    // Lets the view take one row's size for all instead of asking for each, which matters in a
    // very long list. It holds only while the rows share one height.
    setUniformItemSizes(true);
    setItemDelegate(new TRowHeightDelegate(this, 14));
    setIconSize(QSize(kIconSize, kIconSize));
    // The view opens no menu itself; it emits customContextMenuRequested for its owner to answer.
    setContextMenuPolicy(Qt::CustomContextMenu);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A long path keeps its file name in view; the tooltip holds it whole.
    setTextElideMode(Qt::ElideMiddle);
}

// Binary search in which rows before lo are known to lie before the answer and rows from hi on are
// not. For b in a, b, b, c it returns 1, or 3 with upper. It returns count() when no row
// qualifies.
int TPictureListBox::LowerRow(const std::string& path, bool upper) const {
    int lo = 0;
    int hi = count();
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const std::string& at = model_->PathAt(mid);
        if (upper ? !PictureOrderLess(path, at) : PictureOrderLess(at, path)) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

void TPictureListBox::AddPath(const std::string& path) { model_->Add({path}); }

void TPictureListBox::AddPaths(std::vector<std::string> paths) { model_->Add(std::move(paths)); }

void TPictureListBox::SetEntries(std::vector<std::string> paths) { model_->Replace(std::move(paths)); }

std::vector<int> TPictureListBox::RowsOf(const std::string& path) const {
    std::vector<int> rows;
    // Starts at the first possible row and stops at the first different path, so an unlisted path
    // yields no rows.
    for (int row = LowerRow(path, false); row < count() && model_->PathAt(row) == path; ++row) rows.push_back(row);
    return rows;
}

std::vector<std::string> TPictureListBox::Paths() const {
    std::vector<std::string> paths;
    paths.reserve(static_cast<size_t>(count()));
    for (int i = 0; i < count(); ++i) paths.push_back(model_->PathAt(i));
    return paths;
}

std::string TPictureListBox::PathAt(int row) const { return model_->PathAt(row); }

int TPictureListBox::SelectedCount() const {
    int n = 0;
    // Adds up range heights without visiting each row: rows 2 to 5 and row 9 give 4 + 1 = 5.
    for (const QItemSelectionRange& r : selectionModel()->selection()) n += r.height();
    return n;
}

int TPictureListBox::DeleteSelected() {
    // By the selection's ranges, so that deleting all of a long list is one step.
    std::vector<bool> keep(static_cast<size_t>(count()), true);
    int deleted = 0;
    for (const QItemSelectionRange& r : selectionModel()->selection())
        for (int row = r.top(); row <= r.bottom(); ++row)
            if (keep[static_cast<size_t>(row)]) {
                keep[static_cast<size_t>(row)] = false;
                ++deleted;
            }
    // Called after the loop because its reset clears the selection being walked. With nothing
    // selected there is no reset, and the view stays as it is.
    if (deleted > 0) model_->Keep(keep);
    return deleted;
}

std::vector<std::string> TPictureListBox::DroppedPaths(const QMimeData* mime) {
    std::vector<std::string> paths;
    if (!mime) return paths;
    if (mime->hasFormat("text/uri-list")) {
        for (QByteArray line : mime->data("text/uri-list").split('\n')) {
            // The lines of a uri-list end in CR LF, so splitting at LF leaves a CR that would
            // otherwise end up in the file name.
            line = line.trimmed();
            if (line.isEmpty() || line.startsWith('#')) continue;
            if (!line.startsWith("file:")) continue;
            QByteArray rest = line.mid(5);
            if (rest.startsWith("//")) {
                // file://host/path: only this machine's files ("" or "localhost") are ours.
                const qsizetype slash = rest.indexOf('/', 2);
                if (slash < 0) continue;
                const QByteArray host = rest.mid(2, slash - 2);
                if (!host.isEmpty() && host != "localhost") continue;
                rest = rest.mid(slash);
            }
            if (!rest.startsWith('/')) continue;
            // Decoded as bytes, not as text: %FF becomes the single byte FF, which a QString could
            // not carry faithfully.
            paths.push_back(ToStd(QByteArray::fromPercentEncoding(rest)));
        }
        // When the raw list is present it decides alone, even if it yielded nothing; the URLs
        // below serve only drops without it.
        return paths;
    }
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) paths.push_back(ToStd(QFile::encodeName(url.toLocalFile())));
    return paths;
}

void TPictureListBox::dragEnterEvent(QDragEnterEvent* event) {
    if (CarriesFiles(event->mimeData())) event->acceptProposedAction();
    else event->ignore();
}

// Answers as dragEnterEvent does, without the base class, which would ask the model whether it
// takes the drop.
void TPictureListBox::dragMoveEvent(QDragMoveEvent* event) {
    if (CarriesFiles(event->mimeData())) event->acceptProposedAction();
    else event->ignore();
}

void TPictureListBox::dropEvent(QDropEvent* event) {
    if (!CarriesFiles(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The list may be empty, for instance when only web addresses were dropped, so receivers must
    // cope with that.
    emit FilesDropped(DroppedPaths(event->mimeData()));
}

void TPictureListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    // The base class goes first, so its own handling of the click is done before a DoubleClicked
    // handler runs, which may change the list.
    QListView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) emit DoubleClicked();
}

void TPictureListBox::keyPressEvent(QKeyEvent* event) {
    // Enter on the number pad arrives with KeypadModifier set, so that flag is masked out. With
    // Ctrl, Shift or Alt held, the key goes to the base class instead.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        emit EnterPressed();
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

}  // namespace vorlix
