// The history list: whole rows are selected, and Ctrl+C or the context menu
// copies the selected rows, one per line.
#pragma once

#include <QTreeView>

class QAction;

class HistoryView : public QTreeView
{
    Q_OBJECT

public:
    explicit HistoryView(QWidget *parent = nullptr);

    QAction *copyAction() const { return m_copyAction; }
    QAction *clearAction() const { return m_clearAction; }

public slots:
    void copySelection();

signals:
    void clearRequested();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void updateActions();

    QAction *m_copyAction;
    QAction *m_clearAction;
};
