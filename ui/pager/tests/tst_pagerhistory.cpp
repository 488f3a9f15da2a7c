// The history list and its store: rows, copying, the context menu, clearing
// and bringing back, CSV, a file shared by pagers side by side, and a database
// that survives its writer's death.
#include "historyfiles.h"
#include "historymodel.h"
#include "historystore.h"
#include "historyview.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace pipirun {

using namespace Qt::StringLiterals;

namespace {

// Today, so that the rows show the time alone.
const QDateTime kArrival(QDate::currentDate(), QTime(9, 41, 7));

// Asks SQLite itself, over a connection apart from the store's. A file that cannot be opened or
// queried gives an empty string, which fails a comparison with "ok" just as damage does.
QString integrityOf(const QString &path)
{
    QString result;
    {
        // The inner block destroys the query and the connection object before removeDatabase(); Qt
        // warns about a connection still in use if they outlive it.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"integrity"_s);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(u"PRAGMA integrity_check"_s) && query.next()) {
                result = query.value(0).toString();
            }
        }
    }
    QSqlDatabase::removeDatabase(u"integrity"_s);
    return result;
}

// Runs `sql` on the file, as another program would.
bool execOn(const QString &path, const QString &sql)
{
    bool done = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"beside"_s);
        db.setDatabaseName(path);
        // The statement runs only when the file opened. The temporary query is gone at the end of
        // this line, ahead of the connection it uses.
        done = db.open() && QSqlQuery(db).exec(sql);
    }
    QSqlDatabase::removeDatabase(u"beside"_s);
    return done;
}

// The numbers of the pages a pager started now would show.
QStringList numbersAtNextStart(const QString &path)
{
    HistoryModel next;
    QStringList numbers;
    // A failed open gives the same empty list as an empty history, so tests that expect no pages
    // should check for store errors as well.
    if (next.open(path)) {
        for (int row = 0; row < next.rowCount(); ++row) {
            numbers.append(next.entry(row).number);
        }
    }
    return numbers;
}

// Reads the model's rows in memory. Set beside numbersAtNextStart(), it tells what is on the
// screen from what is in the file.
QStringList numbersShown(const HistoryModel &history)
{
    QStringList numbers;
    for (int row = 0; row < history.rowCount(); ++row) {
        numbers.append(history.entry(row).number);
    }
    return numbers;
}

// The number doubles as the digits, and the text stays empty. Different offsets give the pages a
// definite order in time.
HistoryEntry pageFrom(const QString &number, int secondsAfterArrival)
{
    return { kArrival.addSecs(secondsAfterArrival), number, {}, number, u"default"_s };
}

} // namespace

class TestPagerHistory : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void rowsShowTimeNumberAndText();
    void tooltipHoldsTheDigits();
    void recordingPagesShowTheirPlace_data();
    void recordingPagesShowTheirPlace();
    void copy_data();
    void copy();
    void contextMenuCopiesAndClears();
    void clearEmptiesTheList();
    void clearCanBeUndone();
    void csvExport();
    void csvCellsAreNeverFormulas_data();
    void csvCellsAreNeverFormulas();
    void storeKeepsPagesAsWritten();
    void storeOfALaterSchemaIsLeftAlone();
    void storeOfTheFirstSchemaIsBroughtUpToDate();
    void clearLeavesAnotherPagersPages();
    void clearMatchesNoRowByAPageKeptInMemory();
    void pageBothClearedComesBackOnce();
    void clearOfManyPagesIsOneCommit();
    void killedWriterLeavesAWholeDatabase();

private:
    // Qt views do not own their model. Declared first, the model is destroyed last, the same order
    // cleanup() uses.
    std::unique_ptr<HistoryModel> model_;
    std::unique_ptr<HistoryView> view_;
};

// Qt Test runs this before each test function, and cleanup() after it, so every test has a list
// and clipboard of its own.
void TestPagerHistory::init()
{
    model_ = std::make_unique<HistoryModel>();
    // The three pages have both number and message, a number alone, and a message alone, one
    // minute apart. Many tests below rely on these rows and times, and the comma in the last
    // source is there for the CSV test.
    model_->append({ kArrival, u"0312345678"_s, u"ｱｲｳ"_s, u"*2*2 11 12 13 ##"_s, u"default"_s });
    model_->append({ kArrival.addSecs(60), u"117"_s, QString(), u"117"_s, u"typed"_s });
    model_->append({ kArrival.addSecs(120), QString(), u"ｶﾞﾂｺｳ"_s, u"*2*2 21 04 43 25 13 ##"_s,
                     u"/tmp/a,b.wav@12.5"_s });
    view_ = std::make_unique<HistoryView>();
    view_->setModel(model_.get());
    view_->show();
    QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
    view_->setFocus();
    // A known text, so that a test can tell when a copy put nothing on the clipboard.
    QApplication::clipboard()->setText(QStringLiteral("before"));
}

void TestPagerHistory::cleanup()
{
    // The view goes first, while the model it points to still exists.
    view_.reset();
    model_.reset();
}

void TestPagerHistory::rowsShowTimeNumberAndText()
{
    QCOMPARE(model_->rowCount(), 3);
    QCOMPARE(model_->columnCount(), 3);
    QCOMPARE(model_->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("時刻"));
    QCOMPARE(model_->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("電話番号"));
    QCOMPARE(model_->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("メッセージ"));
    QCOMPARE(model_->index(0, 0).data().toString(), QStringLiteral("09:41:07"));
    QCOMPARE(model_->index(0, 1).data().toString(), QStringLiteral("0312345678"));
    QCOMPARE(model_->index(0, 2).data().toString(), QStringLiteral("ｱｲｳ"));
    QCOMPARE(model_->index(2, 1).data().toString(), QString());
}

void TestPagerHistory::tooltipHoldsTheDigits()
{
    const QString day = kArrival.date().toString(u"yyyy/MM/dd"_s);
    // Each column gives the same tooltip. It holds the message, the digits, then the time and
    // source parted by a full-width space; row 1 has no message, and its line is left out instead
    // of standing empty.
    for (int column = 0; column < 3; ++column) {
        QCOMPARE(model_->index(2, column).data(Qt::ToolTipRole).toString(),
                 u"ｶﾞﾂｺｳ\n*2*2 21 04 43 25 13 ##\n"_s + day + u" 09:43:07　/tmp/a,b.wav@12.5"_s);
        QCOMPARE(model_->index(1, column).data(Qt::ToolTipRole).toString(),
                 u"117\n"_s + day + u" 09:42:07　typed"_s);
    }
    // A page of another day shows its date, and goes in before today's.
    model_->append({ QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)), u"1"_s, {}, u"1"_s, {} });
    QCOMPARE(model_->index(0, 0).data().toString(), u"2026/01/02 03:04:05"_s);
    QCOMPARE(model_->entry(0).number, u"1"_s);
}

void TestPagerHistory::recordingPagesShowTheirPlace_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("shown");
    // Seconds are cut, not rounded: 754.9 is 12 minutes and 34.9 seconds and shows as 12:34. Hours
    // appear once there are any: 3725 = 3600 + 2 * 60 + 5 gives 1:02:05.
    QTest::newRow("start") << u"/r/page.wav"_s << 0.4 << u"page.wav 0:00"_s;
    QTest::newRow("minutes") << u"/r/page.wav"_s << 754.9 << u"page.wav 12:34"_s;
    QTest::newRow("hours") << u"/r/page.wav"_s << 3725.0 << u"page.wav 1:02:05"_s;
    QTest::newRow("@ in the name") << u"/r/a@b.flac"_s << 61.0 << u"a@b.flac 1:01"_s;
    // A long name is shortened in the middle, here to its first 12 and last 11 characters, so that
    // both the start and the extension stay readable.
    QTest::newRow("long name") << u"/r/2026-12-20 morning call from the office.flac"_s << 5.0
                               << u"2026-12-20 m…office.flac 0:05"_s;
}

void TestPagerHistory::recordingPagesShowTheirPlace()
{
    QFETCH(QString, path);
    QFETCH(double, seconds);
    QFETCH(QString, shown);
    HistoryModel history;
    history.append({ .time = kArrival,
                     .number = u"117"_s,
                     .text = {},
                     .digits = u"117"_s,
                     .source = path + u"@"_s + QString::number(seconds, 'f', 1),
                     .recordingSeconds = seconds });
    // The time column shows the file and the place in it, and not the arrival time.
    QCOMPARE(history.index(0, HistoryModel::TimeColumn).data().toString(), shown);
}

void TestPagerHistory::copy_data()
{
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<QString>("copied");
    // Cells are parted by tabs, and an empty cell keeps its tab, so that pasted columns stay in
    // line.
    QTest::newRow("a page") << QList<int> { 0 } << QStringLiteral("09:41:07\t0312345678\tｱｲｳ");
    QTest::newRow("a number alone") << QList<int> { 1 } << QStringLiteral("09:42:07\t117\t");
    QTest::newRow("a message alone") << QList<int> { 2 } << QStringLiteral("09:43:07\t\tｶﾞﾂｺｳ");
    // Row 2 is selected before row 0, yet the copy follows the list.
    QTest::newRow("several, in list order")
        << QList<int> { 2, 0 } << QStringLiteral("09:41:07\t0312345678\tｱｲｳ\n09:43:07\t\tｶﾞﾂｺｳ");
}

void TestPagerHistory::copy()
{
    QFETCH(QList<int>, rows);
    QFETCH(QString, copied);
    for (const int row : rows) {
        // Select without Clear adds to what is already selected, so the rows of one case pile up.
        view_->selectionModel()->select(model_->index(row, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QTest::keySequence(view_.get(), QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), copied);
}

void TestPagerHistory::contextMenuCopiesAndClears()
{
    QSignalSpy clearRequested(view_.get(), &HistoryView::clearRequested);
    view_->setCurrentIndex(model_->index(2, 0));
    QStringList seen;
    // Set before the event is sent, because the menu has to be looked at while it is open: seen is
    // compared as soon as sendEvent() returns.
    QTimer::singleShot(0, this, [&seen] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        // Disabled actions are noted with a trailing "-", so one comparison covers the order, the
        // texts and what can be chosen.
        for (QAction *action : menu->actions()) {
            if (!action->isSeparator()) {
                seen.append(action->text()
                            + (action->isEnabled() ? QString() : QStringLiteral("-")));
            }
        }
        // The first action is the copy. It is triggered while row 2 is current, which the
        // clipboard check below relies on; closing the menu then lets the test go on.
        menu->actions().constFirst()->trigger();
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(10, 10),
                            view_->viewport()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(view_->viewport(), &event);
    // Undo is expected to be disabled, since nothing has been cleared yet.
    QCOMPARE(seen,
             (QStringList { u"コピー(&C)"_s, u"CSV で保存(&E)..."_s, u"履歴を消す(&L)"_s,
                            u"消した履歴を戻す(&U)-"_s }));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("09:43:07\t\tｶﾞﾂｺｳ"));

    // The view asks for the clearing by signal, and here the spy listens. A count of 1 also shows
    // that opening the menu and copying asked for nothing.
    view_->clearAction()->trigger();
    QCOMPARE(clearRequested.count(), 1);
}

void TestPagerHistory::clearEmptiesTheList()
{
    model_->clear();
    QCOMPARE(model_->rowCount(), 0);
    // With no rows there is nothing to copy, and the clipboard must keep its text instead of being
    // emptied.
    QTest::keySequence(view_.get(), QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
}

void TestPagerHistory::clearCanBeUndone()
{
    QSignalSpy undoable(model_.get(), &HistoryModel::canUndoClearChanged);
    // Clears are kept as a stack: this one holds three pages and the next holds 0120. With 110
    // arriving last, the first undo gives 2 rows and the second 3 + 2 = 5.
    model_->clear();
    model_->append({ kArrival.addSecs(180), u"0120"_s, {}, u"0120"_s, {} });
    model_->clear();
    QCOMPARE(model_->rowCount(), 0);
    model_->append({ kArrival.addSecs(240), u"110"_s, {}, u"110"_s, {} });
    QVERIFY(model_->canUndoClear());

    // Each clear comes back in turn, before what arrived after it.
    model_->undoClear();
    QCOMPARE(model_->rowCount(), 2);
    QCOMPARE(model_->entry(0).number, u"0120"_s);
    QCOMPARE(model_->entry(1).number, u"110"_s);
    model_->undoClear();
    QCOMPARE(model_->rowCount(), 5);
    const QStringList numbers = { u"0312345678"_s, u"117"_s, QString(), u"0120"_s, u"110"_s };
    for (int row = 0; row < 5; ++row) {
        QCOMPARE(model_->entry(row).number, numbers[row]);
    }
    QVERIFY(!model_->canUndoClear());
    model_->undoClear(); // nothing left to bring back
    QCOMPARE(model_->rowCount(), 5);
    // Two signals for two clears and three undos: one when undo becomes possible, one when the
    // last clear has come back. The second clear and the empty undo change nothing and stay
    // silent.
    QCOMPARE(undoable.count(), 2);
    QCOMPARE(undoable.last().constFirst().toBool(), false);
}

void TestPagerHistory::csvExport()
{
    // Adds the cases the first three pages lack: a quote inside a cell, which is doubled, and a
    // line break, which puts the cell in quotes.
    model_->append(
        { kArrival.addSecs(180), u"0120"_s, u"ｲｴ\"ｽ"_s, u"*2*2 ##"_s, u"line\nbreak"_s });
    const QString iso = kArrival.toString(Qt::ISODate).left(11); // the date and "T"
    const QByteArray csv = model_->toCsv();
    QVERIFY(csv.startsWith("\xEF\xBB\xBF")); // the byte-order mark
    // The three bytes of the mark are skipped before comparing. Rows end in a carriage return and
    // line feed, while the bare line feed inside the last cell stays as it was.
    QCOMPARE(QString::fromUtf8(csv.mid(3)),
             u"時刻,電話番号,メッセージ,数字,受信元\r\n"_s + iso
                 + u"09:41:07,0312345678,ｱｲｳ,*2*2 11 12 13 ##,default\r\n"_s + iso
                 + u"09:42:07,117,,117,typed\r\n"_s + iso
                 + u"09:43:07,,ｶﾞﾂｺｳ,*2*2 21 04 43 25 13 ##,\"/tmp/a,b.wav@12.5\"\r\n"_s + iso
                 + u"09:44:07,0120,\"ｲｴ\"\"ｽ\",*2*2 ##,\"line\nbreak\"\r\n"_s);
}

void TestPagerHistory::csvCellsAreNeverFormulas_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cell");
    // A leading apostrophe makes a spreadsheet take the cell as text.
    QTest::newRow("=") << u"=1+2"_s << u"'=1+2"_s;
    QTest::newRow("+") << u"+81"_s << u"'+81"_s;
    QTest::newRow("-") << u"-1"_s << u"'-1"_s;
    QTest::newRow("@") << u"@SUM(A1)"_s << u"'@SUM(A1)"_s;
    QTest::newRow("tab") << u"\t=1"_s << u"'\t=1"_s;
    // A carriage return needs quoting as well, and the apostrophe goes inside the quotes; the tab
    // above needs the apostrophe alone.
    QTest::newRow("carriage return") << u"\r=1"_s << u"\"'\r=1\""_s;
    QTest::newRow("quoted as well")
        << u"=HYPERLINK(\"x\",\"y\")"_s << u"\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\""_s;
    // The first character decides: an equals sign further in is left as it is.
    QTest::newRow("inside a cell") << u"ｱ=1"_s << u"ｱ=1"_s;
}

// A message, or a caller's name from the network, that a spreadsheet would run.
void TestPagerHistory::csvCellsAreNeverFormulas()
{
    QFETCH(QString, text);
    QFETCH(QString, cell);
    HistoryModel history;
    // The same text is both message and source, so one row covers the two columns.
    history.append({ kArrival, u"117"_s, text, u"117"_s, text });
    // Section 1 is the first row after the header. Splitting at the pair of characters keeps a
    // cell with a lone carriage return whole.
    const QString row = QString::fromUtf8(history.toCsv()).section(u"\r\n"_s, 1, 1);
    QCOMPARE(row, kArrival.toString(Qt::ISODate) + u",117,"_s + cell + u",117,"_s + cell);
}

// Page text goes in through bound parameters: quotes and SQL come back as written.
void TestPagerHistory::storeKeepsPagesAsWritten()
{
    QTemporaryDir folder;
    // The folder "deeper" does not exist yet, so opening the history has to create it.
    const QString path = folder.filePath(u"deeper/history.sqlite"_s);
    const HistoryEntry page { kArrival, u"03'1"_s, u"'); DROP TABLE pages; --"_s, u"\"#"_s,
                              u"Built-in Audio; 'mic'"_s };
    {
        // This model is destroyed at the end of the block, so what is compared below was read back
        // from the file.
        HistoryModel history;
        QVERIFY2(history.open(path), qPrintable(history.storeError()));
        history.append(page);
        history.append({ kArrival.addSecs(1), {}, {}, u"*2*2"_s, {} });
    }
    HistoryModel reopened;
    QVERIFY2(reopened.open(path), qPrintable(reopened.storeError()));
    QCOMPARE(reopened.rowCount(), 2);
    const HistoryEntry &kept = reopened.entry(0);
    QCOMPARE(kept.time, page.time);
    QCOMPARE(kept.number, page.number);
    QCOMPARE(kept.text, page.text);
    QCOMPARE(kept.digits, page.digits);
    QCOMPARE(kept.source, page.source);
    QCOMPARE(reopened.entry(1).number, QString());

    // Pages kept before the file is opened follow the file's own.
    HistoryModel late;
    // Appended before open(), when there is no file to give the page an id. Opening must store it
    // and number it after the two pages already there, which the last check looks at.
    late.append({ kArrival.addSecs(2), u"9"_s, {}, u"9"_s, {} });
    QVERIFY(late.open(path));
    QCOMPARE(late.rowCount(), 3);
    QCOMPARE(late.entry(2).number, u"9"_s);
    QVERIFY(late.entry(2).id > late.entry(1).id);
}

void TestPagerHistory::storeOfALaterSchemaIsLeftAlone()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"history.sqlite"_s);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"later"_s);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        // Marks the file as one schema ahead of what the store knows. The pages table has a column
        // of another name, so reading it as usual would not work either.
        QVERIFY(query.exec(u"PRAGMA user_version = %1"_s.arg(HistoryStore::kSchemaVersion + 1)));
        QVERIFY(query.exec(u"CREATE TABLE pages (other TEXT)"_s));
    }
    QSqlDatabase::removeDatabase(u"later"_s);
    HistoryStore store(path);
    QVERIFY(!store.isOpen());
    QVERIFY2(store.errorString().contains(u"新しい版"_s), qPrintable(store.errorString()));
    // The refused store gives no list at all, which differs from an empty list of pages.
    QVERIFY(!store.load());
}

// A file of the first version keeps its pages and takes a page's place in its recording.
void TestPagerHistory::storeOfTheFirstSchemaIsBroughtUpToDate()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"history.sqlite"_s);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"first"_s);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        // The first schema has no column for the place in a recording; user_version 1, set below,
        // tells the store which upgrade the file needs.
        QVERIFY(
            query.exec(u"CREATE TABLE pages (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " received_ms INTEGER NOT NULL, number TEXT NOT NULL,"
                       " message TEXT NOT NULL, digits TEXT NOT NULL, source TEXT NOT NULL)"_s));
        QVERIFY(query.exec(
            u"INSERT INTO pages (received_ms, number, message, digits, source)"
            " VALUES (%1, '117', '', '117', 'default')"_s.arg(kArrival.toMSecsSinceEpoch())));
        QVERIFY(query.exec(u"PRAGMA user_version = 1"_s));
    }
    QSqlDatabase::removeDatabase(u"first"_s);
    {
        HistoryModel history;
        QVERIFY2(history.open(path), qPrintable(history.storeError()));
        QCOMPARE(history.rowCount(), 1);
        QCOMPARE(history.entry(0).number, u"117"_s);
        // A row from before the upgrade has no place in a recording, which reads as -1.
        QCOMPARE(history.entry(0).recordingSeconds, -1.0);
        // Written after the upgrade, so the new column is exercised for both an old row and a new
        // one.
        history.append({ .time = kArrival.addSecs(1),
                         .number = u"0120"_s,
                         .text = {},
                         .digits = u"0120"_s,
                         .source = u"/r/a.wav@2.5"_s,
                         .recordingSeconds = 2.5 });
    }
    // Opens the file once more, now already upgraded, so the values come from disk and not from
    // the model above.
    HistoryStore store(path);
    QVERIFY2(store.isOpen(), qPrintable(store.errorString()));
    const std::optional<QList<HistoryEntry>> kept = store.load();
    QVERIFY(kept && kept->size() == 2);
    QCOMPARE(kept->at(0).time, kArrival);
    QCOMPARE(kept->at(1).recordingSeconds, 2.5);
}

// The plain pager and one answering calls, say, write to one file; each clears
// and brings back its own pages alone.
void TestPagerHistory::clearLeavesAnotherPagersPages()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"history.sqlite"_s);
    HistoryModel plain;
    HistoryModel answering;
    // Both models open the file while it is empty, so neither shows the other's pages: later
    // appends are not passed between them.
    QVERIFY2(plain.open(path), qPrintable(plain.storeError()));
    QVERIFY2(answering.open(path), qPrintable(answering.storeError()));
    plain.append(pageFrom(u"1"_s, 0));
    answering.append(pageFrom(u"2"_s, 1));
    plain.append(pageFrom(u"3"_s, 2));

    plain.clear();
    QCOMPARE(numbersShown(plain), QStringList());
    // Both places are checked: the other pager's list and the file. Deleting every row, and not
    // just the cleared ones, would fail the second check.
    QCOMPARE(numbersShown(answering), QStringList { u"2"_s });
    QCOMPARE(numbersAtNextStart(path), QStringList { u"2"_s });

    // Arrives between the clear and the undo. Pages 1 and 3 must return around page 2 and ahead of
    // this one, so the order at the next start is 1, 2, 3, 4.
    answering.append(pageFrom(u"4"_s, 3));
    plain.undoClear();
    QCOMPARE(numbersShown(plain), (QStringList { u"1"_s, u"3"_s }));
    QCOMPARE(numbersShown(answering), (QStringList { u"2"_s, u"4"_s }));
    QCOMPARE(numbersAtNextStart(path), (QStringList { u"1"_s, u"2"_s, u"3"_s, u"4"_s }));
    QVERIFY2(plain.storeError().isEmpty(), qPrintable(plain.storeError()));
}

// A page the store would not take has an id of the window's own, which another
// pager's row may have: neither clearing it nor bringing it back touches that row.
void TestPagerHistory::clearMatchesNoRowByAPageKeptInMemory()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"history.sqlite"_s);
    HistoryModel refused;
    HistoryModel answering;
    QVERIFY2(refused.open(path), qPrintable(refused.storeError()));
    QVERIFY2(answering.open(path), qPrintable(answering.storeError()));
    answering.append(pageFrom(u"1"_s, 0));
    answering.append(pageFrom(u"2"_s, 1));
    // Refuses just the page numbered "memory"; other inserts, and all deletes, still work, so a
    // wrong delete would go through and show.
    QVERIFY(execOn(path,
                   u"CREATE TRIGGER full BEFORE INSERT ON pages WHEN NEW.number = 'memory'"
                   " BEGIN SELECT RAISE(ABORT, 'disk full'); END"_s));
    QSignalSpy failed(&refused, &HistoryModel::storeFailed);
    refused.append(pageFrom(u"memory"_s, 2));
    QCOMPARE(failed.count(), 1);
    // The premise of the test: the page kept in memory has the same id as page 1 in the file. A
    // clear that went by id alone would delete that row.
    QCOMPARE(refused.entry(0).id, answering.entry(0).id);

    refused.clear();
    QCOMPARE(numbersAtNextStart(path), (QStringList { u"1"_s, u"2"_s }));
    // The trigger is still in place, so the page comes back to the screen alone. The undo counts
    // as done all the same, and the file keeps its two rows.
    refused.undoClear();
    QCOMPARE(numbersShown(refused), QStringList { u"memory"_s });
    QVERIFY(!refused.canUndoClear());
    QCOMPARE(numbersAtNextStart(path), (QStringList { u"1"_s, u"2"_s }));
}

// A pager started after another shows its pages too; when both clear and both
// bring back, such a page is in the file once and each pager's own are there.
void TestPagerHistory::pageBothClearedComesBackOnce()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"history.sqlite"_s);
    HistoryModel first;
    QVERIFY2(first.open(path), qPrintable(first.storeError()));
    first.append(pageFrom(u"1"_s, 0));
    // Opened after page 1 was stored, so both models hold that page, while page 2 belongs to this
    // one alone.
    HistoryModel later;
    QVERIFY2(later.open(path), qPrintable(later.storeError()));
    later.append(pageFrom(u"2"_s, 1));
    QCOMPARE(numbersShown(later), (QStringList { u"1"_s, u"2"_s }));

    // The first clear deletes page 1, so the second finds only page 2 in the file. The first undo
    // then puts page 1 back, and the second meets it already there: it must add page 2 without an
    // error or a double.
    first.clear();
    later.clear();
    first.undoClear();
    later.undoClear();
    QVERIFY2(later.storeError().isEmpty(), qPrintable(later.storeError()));
    QCOMPARE(numbersShown(later), (QStringList { u"1"_s, u"2"_s }));
    QCOMPARE(numbersAtNextStart(path), (QStringList { u"1"_s, u"2"_s }));
}

// More pages than SQLite binds in one statement go and come back whole; a row
// that will not go keeps every one in the file and on the screen.
void TestPagerHistory::clearOfManyPagesIsOneCommit()
{
    // SQLite's default limit is 32766 bound values in a statement, so one value for each page is
    // too many for a single one.
    constexpr int kPages = 33000;
    QTemporaryDir folder;
    const QString path = folder.filePath(u"history.sqlite"_s);
    HistoryModel history;
    HistoryModel answering;
    QVERIFY2(history.open(path), qPrintable(history.storeError()));
    QVERIFY2(answering.open(path), qPrintable(answering.storeError()));
    QList<HistoryEntry> pages;
    for (int page = 0; page < kPages; ++page) {
        pages.append(pageFrom(QString::number(page), page));
    }
    history.append(pages);
    // Its time is later than those of all the pages above, so it comes last in the file's order.
    answering.append(pageFrom(u"answered"_s, kPages));

    // Stops the delete of the last page, numbered 32999. Deletes made before it in the same clear
    // have to be rolled back for the checks below to hold.
    QVERIFY(execOn(path,
                   u"CREATE TRIGGER kept BEFORE DELETE ON pages WHEN OLD.number = '%1'"
                   " BEGIN SELECT RAISE(ABORT, 'locked'); END"_s.arg(kPages - 1)));
    history.clear();
    QVERIFY(history.storeError().contains(u"locked"_s));
    QCOMPARE(history.rowCount(), kPages);
    // A clear that failed leaves nothing to undo; otherwise an undo would bring back pages that
    // are still there.
    QVERIFY(!history.canUndoClear());
    QCOMPARE(numbersAtNextStart(path).size(), kPages + 1);

    // With the trigger gone the same clear goes through, so the failed attempt has left the model
    // and the file usable.
    QVERIFY(execOn(path, u"DROP TRIGGER kept"_s));
    history.clear();
    QCOMPARE(history.rowCount(), 0);
    QCOMPARE(numbersAtNextStart(path), QStringList { u"answered"_s });
    history.undoClear();
    QCOMPARE(history.rowCount(), kPages);
    const QStringList next = numbersAtNextStart(path);
    QCOMPARE(next.size(), kPages + 1);
    // The first and last numbers show that the pages returned to their places in time, ahead of
    // the other pager's.
    QCOMPARE(next.constFirst(), u"0"_s);
    QCOMPARE(next.constLast(), u"answered"_s);
}

// Killed at any moment, the writer leaves a database that opens whole and
// holds every page it had committed.
void TestPagerHistory::killedWriterLeavesAWholeDatabase()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"history.sqlite"_s);
    qint64 committed = 0;
    // Every round goes on with the same file, so later ones also open what earlier kills left
    // behind. The growing counts make the kill fall at different points of the writing.
    for (const int pagesBeforeKill : { 1, 7, 20, 40, 75, 120, 200, 300 }) {
        QProcess writer;
        writer.start(QStringLiteral(HISTORY_WRITER_PATH), { path });
        QVERIFY(writer.waitForStarted());
        int seen = 0;
        while (seen < pagesBeforeKill) {
            // Lines already buffered are used first: waitForReadyRead() waits for new data and
            // could time out while a whole line is at hand.
            QVERIFY2(writer.canReadLine() || writer.waitForReadyRead(30000),
                     writer.readAllStandardError().constData());
            while (writer.canReadLine()) {
                // Holds the last id read. The writer prints an id after its page is stored and
                // flushes it at once, so this page must be found after the kill.
                committed = writer.readLine().trimmed().toLongLong();
                ++seen;
            }
        }
        writer.kill(); // SIGKILL, in the middle of the next page
        // The process has to be gone before the file is checked, or it could still be writing.
        QVERIFY(writer.waitForFinished());

        QCOMPARE(integrityOf(path), u"ok"_s);
        HistoryModel history;
        QVERIFY2(history.open(path), qPrintable(history.storeError()));
        QVERIFY(history.rowCount() > 0);
        // The last id may be higher than the one read, as the writer can store further pages whose
        // ids were not read before the kill.
        QVERIFY2(history.entry(history.rowCount() - 1).id >= committed,
                 qPrintable(QString::number(committed)));
        for (int row = 0; row < history.rowCount(); ++row) {
            // 3000 is the length of the message the writer puts in each page, so a page stored in
            // part would show here.
            QCOMPARE(history.entry(row).text.size(), 3000);
        }
    }
}

} // namespace pipirun

QTEST_MAIN(pipirun::TestPagerHistory)
#include "tst_pagerhistory.moc"
