#include "historymodel.h"

#include <QStringList>

HistoryModel::HistoryModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void HistoryModel::append(const HistoryEntry &entry)
{
    const int row = static_cast<int>(m_entries.size());
    beginInsertRows({}, row, row);
    m_entries.append(entry);
    endInsertRows();
}

void HistoryModel::clear()
{
    if (m_entries.isEmpty())
        return;
    beginResetModel();
    m_entries.clear();
    endResetModel();
}

QString HistoryModel::copyText(int row) const
{
    QStringList fields;
    for (int column = 0; column < ColumnCount; ++column)
        fields.append(index(row, column).data(Qt::DisplayRole).toString());
    return fields.join(u'\t');
}

int HistoryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

int HistoryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HistoryModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const HistoryEntry &page = m_entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case TimeColumn:
            return page.time.toString(QStringLiteral("HH:mm:ss"));
        case NumberColumn:
            return page.number;
        case TextColumn:
            return page.text;
        }
        return {};
    case Qt::ToolTipRole:
        return page.caller.isEmpty() ? page.digits : page.caller + QLatin1Char('\n') + page.digits;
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
        || section >= ColumnCount)
        return {};
    return titles[section];
}
