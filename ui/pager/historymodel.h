// The pages received, newest last: time, the telephone number heard before
// each and its text. Kept in a HistoryStore when one is opened, in memory
// alone otherwise. Clearing can be undone while the program runs.
#pragma once

#include "historyentry.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>

#include <memory>

namespace pipirun {

class HistoryStore;

class HistoryModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { TimeColumn, NumberColumn, TextColumn, ColumnCount };

    explicit HistoryModel(QObject *parent = nullptr);
    ~HistoryModel() override;

    // Reads the pages kept at `path` and keeps every later one there. On
    // failure the file is left as it is and the history lives in memory.
    bool open(const QString &path);
    QString storeError() const { return storeError_; }

    // In the order of their time, after those of the same time: a recording's
    // pages, which carry the time it was opened, go before a page that came
    // live while it was read. Several at once are written in one commit.
    void append(const HistoryEntry &entry);
    void append(QList<HistoryEntry> entries);
    void clear();
    bool canUndoClear() const { return !cleared_.isEmpty(); }
    // Brings back what the last clear() took, before any page that came since.
    void undoClear();

    const HistoryEntry &entry(int row) const { return entries_.at(row); }
    // What a copy of `row` puts on the clipboard: its time, number and
    // message as the row shows them, tab-separated, for pasting into a table.
    QString copyText(int row) const;
    // Every page as CSV (RFC 4180) in UTF-8 with a byte-order mark, which
    // Japanese spreadsheets need to tell it from Shift_JIS.
    QByteArray toCsv() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    void canUndoClearChanged(bool canUndo);
    // Once, when the store first fails; pages go on in memory.
    void storeFailed(const QString &reason);

private:
    void keepFailure();
    void insertInPlace(QList<HistoryEntry> entries);

    QList<HistoryEntry> entries_;
    QList<QList<HistoryEntry>> cleared_; // each clear's pages, the latest last
    std::unique_ptr<HistoryStore> store_;
    QString storeError_;
    qint64 lastId_ = 0;
};

} // namespace pipirun
