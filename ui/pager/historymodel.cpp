#include "historymodel.h"

#include "historystore.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <iterator>
#include <utility>

namespace pipirun {

using namespace Qt::StringLiterals;

namespace {

// A file name longer than this is cut in its middle, so that the column leaves
// the message room; the tooltip has it whole.
constexpr qsizetype kShownFileNameCharacters = 24;

QString shownFileName(const QString &source)
{
    const QString name = QFileInfo(source.left(source.lastIndexOf(u'@'))).fileName();
    if (name.size() <= kShownFileNameCharacters) {
        return name;
    }
    const qsizetype half = kShownFileNameCharacters / 2;
    return name.left(half) + u'…' + name.right(half - 1);
}

QString shownPosition(double seconds)
{
    const auto whole = static_cast<qint64>(seconds);
    const QString minutesAndSeconds
        = u"%1:%2"_s.arg(whole / 60 % 60, whole >= 3600 ? 2 : 1, 10, QChar(u'0'))
              .arg(whole % 60, 2, 10, QChar(u'0'));
    return whole >= 3600 ? u"%1:%2"_s.arg(whole / 3600).arg(minutesAndSeconds) : minutesAndSeconds;
}

// A page read from a file shows its place in the recording, not when it was read.
QString shownTime(const HistoryEntry &page)
{
    if (page.recordingSeconds >= 0) {
        return shownFileName(page.source) + u' ' + shownPosition(page.recordingSeconds);
    }
    // Pages are kept across days; today's need no date.
    return page.time.date() == QDate::currentDate() ? page.time.toString(u"HH:mm:ss"_s)
                                                    : page.time.toString(u"yyyy/MM/dd HH:mm:ss"_s);
}

// A spreadsheet takes a cell that starts with one of these for a formula; a message may be
// made to, so the cell is made text by a leading apostrophe.
constexpr QStringView kFormulaStarts = u"=+-@\t\r";

QString csvField(const QString &text)
{
    const QString field
        = !text.isEmpty() && kFormulaStarts.contains(text.front()) ? u'\'' + text : text;
    if (!field.contains(u',') && !field.contains(u'"') && !field.contains(u'\n')
        && !field.contains(u'\r')) {
        return field;
    }
    return u'"' + QString(field).replace(u'"', u"\"\""_s) + u'"';
}

bool placedBefore(const HistoryEntry &a, const HistoryEntry &b)
{
    return a.time != b.time ? a.time < b.time : a.id < b.id;
}

} // namespace

HistoryModel::HistoryModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

HistoryModel::~HistoryModel() = default;

bool HistoryModel::open(const QString &path)
{
    auto store = std::make_unique<HistoryStore>(path);
    std::optional<QList<HistoryEntry>> kept = store->load();
    if (!kept) {
        storeError_ = store->errorString();
        return false;
    }
    // Pages that arrived before the file was opened go into it too, after its own.
    for (HistoryEntry &entry : entries_) {
        entry.id = 0;
    }
    if (!store->add(entries_)) {
        storeError_ = store->errorString();
        return false;
    }
    beginResetModel();
    entries_ = *kept + entries_;
    endResetModel();
    if (!entries_.isEmpty()) {
        lastId_ = std::max(lastId_, entries_.constLast().id);
    }
    store_ = std::move(store);
    storeError_.clear();
    return true;
}

void HistoryModel::keepFailure()
{
    const bool first = storeError_.isEmpty();
    storeError_ = store_->errorString();
    if (first) {
        emit storeFailed(storeError_);
    }
}

void HistoryModel::append(const HistoryEntry &entry)
{
    append(QList<HistoryEntry> { entry });
}

void HistoryModel::append(QList<HistoryEntry> entries)
{
    if (entries.isEmpty()) {
        return;
    }
    for (HistoryEntry &entry : entries) {
        entry.id = 0;
        entry.stored = false;
    }
    if (!store_ || !store_->add(entries)) {
        if (store_) {
            keepFailure();
        }
        for (HistoryEntry &entry : entries) {
            entry.id = ++lastId_;
        }
    }
    lastId_ = std::max(lastId_, entries.constLast().id);
    insertInPlace(std::move(entries));
}

// `entries` in order; each goes after every page not later than it.
void HistoryModel::insertInPlace(QList<HistoryEntry> entries)
{
    auto next = entries.begin();
    while (next != entries.end()) {
        const auto at = std::upper_bound(entries_.cbegin(), entries_.cend(), *next, placedBefore);
        const int row = static_cast<int>(at - entries_.cbegin());
        // Those that go into the same gap are inserted as one.
        const auto end = at == entries_.cend()
            ? entries.end()
            : std::find_if(next, entries.end(),
                           [&](const HistoryEntry &entry) { return placedBefore(*at, entry); });
        const int count = static_cast<int>(end - next);
        beginInsertRows({}, row, row + count - 1);
        entries_.insert(row, count, {});
        std::move(next, end, entries_.begin() + row);
        endInsertRows();
        next = end;
    }
}

void HistoryModel::clear()
{
    if (entries_.isEmpty()) {
        return;
    }
    // Only the rows this window shows: a pager beside it may share the file.
    QList<qint64> storedIds;
    for (const HistoryEntry &entry : std::as_const(entries_)) {
        if (entry.stored) {
            storedIds.append(entry.id);
        }
    }
    if (store_ && !store_->remove(storedIds)) {
        keepFailure();
        return; // what is on disk stays shown
    }
    const bool couldUndo = canUndoClear();
    beginResetModel();
    cleared_.append(std::exchange(entries_, {}));
    endResetModel();
    if (!couldUndo) {
        emit canUndoClearChanged(true);
    }
}

void HistoryModel::undoClear()
{
    if (cleared_.isEmpty()) {
        return;
    }
    QList<HistoryEntry> restored = cleared_.takeLast();
    // A page kept in memory alone goes back there, never into another pager's row.
    QList<HistoryEntry> stored;
    std::copy_if(restored.cbegin(), restored.cend(), std::back_inserter(stored),
                 [](const HistoryEntry &entry) { return entry.stored; });
    if (store_ && !store_->add(stored)) {
        keepFailure();
        cleared_.append(restored);
        return;
    }
    insertInPlace(std::move(restored));
    if (cleared_.isEmpty()) {
        emit canUndoClearChanged(false);
    }
}

QString HistoryModel::copyText(int row) const
{
    QStringList fields;
    for (int column = 0; column < ColumnCount; ++column) {
        fields.append(index(row, column).data(Qt::DisplayRole).toString());
    }
    return fields.join(u'\t');
}

QByteArray HistoryModel::toCsv() const
{
    QString csv = u"\uFEFF時刻,電話番号,メッセージ,数字,受信元\r\n"_s;
    for (const HistoryEntry &page : entries_) {
        const QStringList fields
            = { page.time.toString(Qt::ISODate), page.number, page.text, page.digits, page.source };
        QStringList quoted;
        for (const QString &field : fields) {
            quoted.append(csvField(field));
        }
        csv += quoted.join(u',') + u"\r\n"_s;
    }
    return csv.toUtf8();
}

int HistoryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int HistoryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HistoryModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) {
        return {};
    }
    const HistoryEntry &page = entries_.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case TimeColumn:
            return shownTime(page);
        case NumberColumn:
            return page.number;
        case TextColumn:
            return page.text;
        }
        return {};
    case Qt::ToolTipRole: {
        // The whole page, which a narrow column cuts short.
        QStringList lines;
        if (!page.text.isEmpty()) {
            lines.append(page.text);
        }
        lines.append(page.digits);
        lines.append(page.time.toString(u"yyyy/MM/dd HH:mm:ss"_s)
                     + (page.source.isEmpty() ? QString() : u"　"_s + page.source));
        return lines.join(u'\n');
    }
    case Qt::AccessibleTextRole:
        return data(index, Qt::DisplayRole);
    }
    return {};
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const QString titles[ColumnCount] = {
        QStringLiteral("時刻"),
        QStringLiteral("電話番号"),
        QStringLiteral("メッセージ"),
    };
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0
        || section >= ColumnCount) {
        return {};
    }
    return titles[section];
}

} // namespace pipirun
