// The history list: whole rows are selected, and Ctrl+C or the context menu
// copies the selected rows, one per line; the menu also clears the list, brings
// back what was cleared (Ctrl+Z) and saves the list as CSV (Ctrl+S).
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
    QAction *undoClearAction() const { return m_undoClearAction; }
    QAction *exportAction() const { return m_exportAction; }

public slots:
    void copySelection();

signals:
    void clearRequested();
    void undoClearRequested();
    void exportRequested();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void updateActions();

    QAction *m_copyAction;
    QAction *m_clearAction;
    QAction *m_undoClearAction;
    QAction *m_exportAction;
};
