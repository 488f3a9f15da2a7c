#include "historyview.h"

#include "historymodel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>

#include <algorithm>

HistoryView::HistoryView(QWidget *parent)
    : QTreeView(parent)
    , m_copyAction(new QAction(QStringLiteral("コピー(&C)"), this))
    , m_clearAction(new QAction(QStringLiteral("履歴を消す(&L)"), this))
{
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);

    m_copyAction->setShortcut(QKeySequence::Copy);
    m_copyAction->setShortcutContext(Qt::WidgetShortcut);
    addAction(m_copyAction);
    connect(m_copyAction, &QAction::triggered, this, &HistoryView::copySelection);
    connect(m_clearAction, &QAction::triggered, this, &HistoryView::clearRequested);
}

void HistoryView::copySelection()
{
    const auto *history = qobject_cast<const HistoryModel *>(model());
    if (!history || !selectionModel())
        return;
    QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty() && currentIndex().isValid())
        rows.append(currentIndex());
    if (rows.isEmpty())
        return;
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QStringList texts;
    for (const QModelIndex &row : rows)
        texts.append(history->copyText(row.row()));
    QApplication::clipboard()->setText(texts.join(u'\n'));
}

void HistoryView::updateActions()
{
    const bool hasRows = model() && model()->rowCount() > 0;
    m_copyAction->setEnabled(hasRows
                             && (selectionModel()->hasSelection() || currentIndex().isValid()));
    m_clearAction->setEnabled(hasRows);
}

void HistoryView::contextMenuEvent(QContextMenuEvent *event)
{
    updateActions();
    QMenu menu(this);
    menu.addAction(m_copyAction);
    menu.addSeparator();
    menu.addAction(m_clearAction);
    menu.exec(event->globalPos());
    // The shortcut stays live outside the menu; copySelection checks for itself.
    m_copyAction->setEnabled(true);
}
