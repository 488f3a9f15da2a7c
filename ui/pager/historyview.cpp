#include "historyview.h"

#include "historymodel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>

#include <algorithm>

namespace pipirun {

HistoryView::HistoryView(QWidget *parent)
    : QTreeView(parent)
    , copyAction_(new QAction(QStringLiteral("コピー(&C)"), this))
    , clearAction_(new QAction(QStringLiteral("履歴を消す(&L)"), this))
    , undoClearAction_(new QAction(QStringLiteral("消した履歴を戻す(&U)"), this))
    , exportAction_(new QAction(QStringLiteral("CSV で保存(&E)..."), this))
{
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);

    copyAction_->setShortcut(QKeySequence::Copy);
    copyAction_->setShortcutContext(Qt::WidgetShortcut);
    addAction(copyAction_);
    connect(copyAction_, &QAction::triggered, this, &HistoryView::copySelection);
    connect(clearAction_, &QAction::triggered, this, &HistoryView::clearRequested);

    // From anywhere in the window; a text box keeps Ctrl+Z for its own undo.
    undoClearAction_->setShortcut(QKeySequence::Undo);
    undoClearAction_->setShortcutContext(Qt::WindowShortcut);
    addAction(undoClearAction_);
    connect(undoClearAction_, &QAction::triggered, this, &HistoryView::undoClearRequested);
    exportAction_->setShortcut(QKeySequence::Save);
    exportAction_->setShortcutContext(Qt::WindowShortcut);
    addAction(exportAction_);
    connect(exportAction_, &QAction::triggered, this, &HistoryView::exportRequested);
}

void HistoryView::copySelection()
{
    const auto *history = qobject_cast<const HistoryModel *>(model());
    if (!history || !selectionModel()) {
        return;
    }
    QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty() && currentIndex().isValid()) {
        rows.append(currentIndex());
    }
    if (rows.isEmpty()) {
        return;
    }
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QStringList texts;
    for (const QModelIndex &row : rows) {
        texts.append(history->copyText(row.row()));
    }
    QApplication::clipboard()->setText(texts.join(u'\n'));
}

void HistoryView::updateActions()
{
    const bool hasRows = model() && model()->rowCount() > 0;
    copyAction_->setEnabled(hasRows
                            && (selectionModel()->hasSelection() || currentIndex().isValid()));
    clearAction_->setEnabled(hasRows);
    const auto *history = qobject_cast<const HistoryModel *>(model());
    undoClearAction_->setEnabled(history && history->canUndoClear());
    exportAction_->setEnabled(hasRows);
}

void HistoryView::contextMenuEvent(QContextMenuEvent *event)
{
    updateActions();
    QMenu menu(this);
    menu.addAction(copyAction_);
    menu.addAction(exportAction_);
    menu.addSeparator();
    menu.addAction(clearAction_);
    menu.addAction(undoClearAction_);
    menu.exec(event->globalPos());
    // The shortcuts stay live outside the menu; their handlers check for themselves.
    for (QAction *action : { copyAction_, undoClearAction_, exportAction_ }) {
        action->setEnabled(true);
    }
}

} // namespace pipirun
