// The messages received while the program runs: time, the telephone number
// heard before each and its text, newest last. The digits as heard are each
// row's tooltip.
#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QString>

struct HistoryEntry
{
    QDateTime time;
    QString number;
    QString text;
    QString digits; // as heard, lead-in and terminator included
    QString caller; // who called, for a page that came by a call
};

class HistoryModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { TimeColumn, NumberColumn, TextColumn, ColumnCount };

    explicit HistoryModel(QObject *parent = nullptr);

    void append(const HistoryEntry &entry);
    void clear();
    const HistoryEntry &entry(int row) const { return m_entries.at(row); }
    // What a copy of `row` puts on the clipboard: its time, number and
    // message as the row shows them, tab-separated, for pasting into a table.
    QString copyText(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<HistoryEntry> m_entries;
};
