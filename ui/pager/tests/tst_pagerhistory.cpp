#include "historymodel.h"
#include "historyview.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

const QDateTime kArrival(QDate(2026, 12, 20), QTime(9, 41, 7));

} // namespace

class TestPagerHistory : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void rowsShowTimeNumberAndText();
    void tooltipHoldsTheDigits();
    void copy_data();
    void copy();
    void contextMenuCopiesAndClears();
    void clearEmptiesTheList();

private:
    std::unique_ptr<HistoryModel> m_model;
    std::unique_ptr<HistoryView> m_view;
};

void TestPagerHistory::init()
{
    m_model = std::make_unique<HistoryModel>();
    m_model->append({ kArrival, QStringLiteral("0312345678"), QStringLiteral("ｱｲｳ"),
                      QStringLiteral("*2*2 11 12 13 ##") });
    m_model->append(
        { kArrival.addSecs(60), QStringLiteral("117"), QString(), QStringLiteral("117") });
    m_model->append({ kArrival.addSecs(120), QString(), QStringLiteral("ｶﾞﾂｺｳ"),
                      QStringLiteral("*2*2 21 04 43 25 13 ##") });
    m_view = std::make_unique<HistoryView>();
    m_view->setModel(m_model.get());
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    m_view->setFocus();
    QApplication::clipboard()->setText(QStringLiteral("before"));
}

void TestPagerHistory::cleanup()
{
    m_view.reset();
    m_model.reset();
}

void TestPagerHistory::rowsShowTimeNumberAndText()
{
    QCOMPARE(m_model->rowCount(), 3);
    QCOMPARE(m_model->columnCount(), 3);
    QCOMPARE(m_model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("時刻"));
    QCOMPARE(m_model->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("電話番号"));
    QCOMPARE(m_model->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("メッセージ"));
    QCOMPARE(m_model->index(0, 0).data().toString(), QStringLiteral("09:41:07"));
    QCOMPARE(m_model->index(0, 1).data().toString(), QStringLiteral("0312345678"));
    QCOMPARE(m_model->index(0, 2).data().toString(), QStringLiteral("ｱｲｳ"));
    QCOMPARE(m_model->index(2, 1).data().toString(), QString());
}

void TestPagerHistory::tooltipHoldsTheDigits()
{
    for (int column = 0; column < 3; ++column)
        QCOMPARE(m_model->index(2, column).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("*2*2 21 04 43 25 13 ##"));
}

void TestPagerHistory::copy_data()
{
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<QString>("copied");
    QTest::newRow("a page") << QList<int> { 0 } << QStringLiteral("09:41:07\t0312345678\tｱｲｳ");
    QTest::newRow("a number alone") << QList<int> { 1 } << QStringLiteral("09:42:07\t117\t");
    QTest::newRow("a message alone") << QList<int> { 2 } << QStringLiteral("09:43:07\t\tｶﾞﾂｺｳ");
    QTest::newRow("several, in list order")
        << QList<int> { 2, 0 } << QStringLiteral("09:41:07\t0312345678\tｱｲｳ\n09:43:07\t\tｶﾞﾂｺｳ");
}

void TestPagerHistory::copy()
{
    QFETCH(QList<int>, rows);
    QFETCH(QString, copied);
    for (const int row : rows)
        m_view->selectionModel()->select(m_model->index(row, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keySequence(m_view.get(), QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), copied);
}

void TestPagerHistory::contextMenuCopiesAndClears()
{
    QSignalSpy clearRequested(m_view.get(), &HistoryView::clearRequested);
    m_view->setCurrentIndex(m_model->index(2, 0));
    QStringList seen;
    QTimer::singleShot(0, this, [&seen] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        for (QAction *action : menu->actions()) {
            if (!action->isSeparator())
                seen.append(action->text()
                            + (action->isEnabled() ? QString() : QStringLiteral("-")));
        }
        menu->actions().constFirst()->trigger();
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(10, 10),
                            m_view->viewport()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(m_view->viewport(), &event);
    QCOMPARE(seen,
             (QStringList { QStringLiteral("コピー(&C)"), QStringLiteral("履歴を消す(&L)") }));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("09:43:07\t\tｶﾞﾂｺｳ"));

    m_view->clearAction()->trigger();
    QCOMPARE(clearRequested.count(), 1);
}

void TestPagerHistory::clearEmptiesTheList()
{
    m_model->clear();
    QCOMPARE(m_model->rowCount(), 0);
    QTest::keySequence(m_view.get(), QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
}

QTEST_MAIN(TestPagerHistory)
#include "tst_pagerhistory.moc"
