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
    , m_undoClearAction(new QAction(QStringLiteral("消した履歴を戻す(&U)"), this))
    , m_exportAction(new QAction(QStringLiteral("CSV で保存(&E)..."), this))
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

    // From anywhere in the window; a text box keeps Ctrl+Z for its own undo.
    m_undoClearAction->setShortcut(QKeySequence::Undo);
    m_undoClearAction->setShortcutContext(Qt::WindowShortcut);
    addAction(m_undoClearAction);
    connect(m_undoClearAction, &QAction::triggered, this, &HistoryView::undoClearRequested);
    m_exportAction->setShortcut(QKeySequence::Save);
    m_exportAction->setShortcutContext(Qt::WindowShortcut);
    addAction(m_exportAction);
    connect(m_exportAction, &QAction::triggered, this, &HistoryView::exportRequested);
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
    const auto *history = qobject_cast<const HistoryModel *>(model());
    m_undoClearAction->setEnabled(history && history->canUndoClear());
    m_exportAction->setEnabled(hasRows);
}

void HistoryView::contextMenuEvent(QContextMenuEvent *event)
{
    updateActions();
    QMenu menu(this);
    menu.addAction(m_copyAction);
    menu.addAction(m_exportAction);
    menu.addSeparator();
    menu.addAction(m_clearAction);
    menu.addAction(m_undoClearAction);
    menu.exec(event->globalPos());
    // The shortcuts stay live outside the menu; their handlers check for themselves.
    for (QAction *action : { m_copyAction, m_undoClearAction, m_exportAction })
        action->setEnabled(true);
}
