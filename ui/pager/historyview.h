// The history list: whole rows are selected, and Ctrl+C or the context menu
// copies the selected rows, one per line; the menu also clears the list, brings
// back what was cleared (Ctrl+Z) and saves the list as CSV (Ctrl+S).
#pragma once

#include <QTreeView>

class QAction;

namespace pipirun {

class HistoryView : public QTreeView
{
    Q_OBJECT

public:
    explicit HistoryView(QWidget *parent = nullptr);

    QAction *copyAction() const { return copyAction_; }
    QAction *clearAction() const { return clearAction_; }
    QAction *undoClearAction() const { return undoClearAction_; }
    QAction *exportAction() const { return exportAction_; }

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

    QAction *copyAction_;
    QAction *clearAction_;
    QAction *undoClearAction_;
    QAction *exportAction_;
};

} // namespace pipirun
