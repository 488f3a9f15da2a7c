/*
 * Keeps the history's pages in an SQLite file through Qt's SQL classes. The constructor opens the
 * file and brings its schema up to date; load(), add() and remove() refuse to work unless that
 * succeeded. Each change runs in one transaction, so a call takes effect as a whole or not at all.
 * Methods fetch the connection anew by the name in connection_, and failures leave their text in
 * error_, which HistoryModel reads after a call has failed.
 */
#include "historystore.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUuid>
#include <QVariant>

#include <iterator>

namespace pipirun {

using namespace Qt::StringLiterals;

namespace {

constexpr const char *kDriver = "QSQLITE";

// AUTOINCREMENT: an id once used is never handed out again, so that pages
// cleared and then restored keep their place before newer ones.
constexpr const char *kCreatePages = "CREATE TABLE pages ("
                                     " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                                     " received_ms INTEGER NOT NULL," // since the epoch, UTC
                                     " number TEXT NOT NULL,"
                                     " message TEXT NOT NULL,"
                                     " digits TEXT NOT NULL,"
                                     " source TEXT NOT NULL,"
                                     // in the recording, for a page read from a file
                                     " position_ms INTEGER)";

// What each schema before this one lacks, applied in turn.
constexpr const char *kMigrations[] = {
    "ALTER TABLE pages ADD COLUMN position_ms INTEGER", // 1 to 2
};

QString reasonOf(const QSqlError &error)
{
    return error.text().trimmed();
}

// The columns hold text, never NULL, for an empty number or message.
QVariant textValue(const QString &text)
{
    // Qt binds a null QString as SQL NULL, which the NOT NULL columns would refuse.
    return text.isNull() ? QVariant(QString(u""_s)) : QVariant(text);
}

} // namespace

// Qt keeps connections in a table by name, and adding one under a name in use replaces the earlier
// one. The random part lets several stores exist side by side.
HistoryStore::HistoryStore(const QString &path)
    : connection_(QStringLiteral("history-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    if (!QSqlDatabase::isDriverAvailable(QLatin1String(kDriver))) {
        fail(QStringLiteral("履歴のデータベースを開けません"),
             QStringLiteral("Qt の SQLite ドライバーがありません"));
        return;
    }
    // SQLite creates a missing file but not its folder. mkpath() also succeeds when the folder is
    // already there.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        fail(QStringLiteral("履歴のフォルダーを作れません"), QFileInfo(path).absolutePath());
        return;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QLatin1String(kDriver), connection_);
    db.setDatabaseName(path);
    if (!db.open()) {
        fail(QStringLiteral("履歴のデータベースを開けません"), reasonOf(db.lastError()));
        return;
    }
    open_ = createOrCheckSchema();
    if (!open_) {
        db.close();
    }
}

HistoryStore::~HistoryStore()
{
    {
        // The inner block ends this handle's life before removeDatabase(), which warns of a
        // connection still in use otherwise. The false keeps the lookup from opening the database.
        // If the constructor gave up before addDatabase(), the handle is invalid and isOpen() is
        // false.
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        if (db.isOpen()) {
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection_);
}

QString HistoryStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/history.sqlite");
}

// Returns false in each case, so that a caller can record the error and give up in one statement.
// The reason goes in brackets after the text, or is left out when empty.
bool HistoryStore::fail(const QString &what, const QString &reason)
{
    error_ = reason.isEmpty() ? what : QStringLiteral("%1（%2）").arg(what, reason);
    return false;
}

// Chooses by SQLite's user_version, which is 0 in a new file. With the current schema at 2, a 0
// creates the table, 1 goes through migrate(), 2 is ready as it is, and 3 is refused without a
// change to the tables.
bool HistoryStore::createOrCheckSchema()
{
    QSqlQuery query(QSqlDatabase::database(connection_));
    // SQLite's rollback journal, synced at each commit: a page committed stays,
    // one half-written is rolled back on the next open. Not a write-ahead log,
    // which a home folder on a network file system cannot hold.
    if (!query.exec(QStringLiteral("PRAGMA journal_mode = DELETE"))
        || !query.exec(QStringLiteral("PRAGMA synchronous = FULL"))
        || !query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        return fail(QStringLiteral("履歴のデータベースを読めません"), reasonOf(query.lastError()));
    }
    const int version = query.value(0).toInt();
    if (version > kSchemaVersion) {
        return fail(QStringLiteral("履歴は新しい版の Pipirun で書かれています"),
                    QStringLiteral("形式 %1").arg(version));
    }
    if (version == kSchemaVersion) {
        return true;
    }
    if (version > 0) {
        return migrate(version);
    }
    QSqlDatabase db = QSqlDatabase::database(connection_);
    // The version number is part of the transaction, so no file is left with the table but still
    // marked 0.
    if (!db.transaction() || !query.exec(QLatin1String(kCreatePages))
        || !query.exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion))
        || !db.commit()) {
        const QString reason = reasonOf(query.lastError());
        db.rollback();
        return fail(QStringLiteral("履歴のデータベースを作れません"), reason);
    }
    return true;
}

// In one transaction: an old file is either brought up to date or left as it was.
bool HistoryStore::migrate(int fromVersion)
{
    static_assert(std::size(kMigrations) == kSchemaVersion - 1);
    QSqlDatabase db = QSqlDatabase::database(connection_);
    QSqlQuery query(db);
    bool done = db.transaction();
    // Entry v - 1 of kMigrations leads from version v to v + 1. From version 1 to 2 the loop runs
    // once, with entry 0. A new schema needs both a higher kSchemaVersion and one more entry,
    // which the assertion above enforces.
    for (int version = fromVersion; done && version < kSchemaVersion; ++version) {
        done = query.exec(QLatin1String(kMigrations[version - 1]));
    }
    if (done && query.exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion))
        && db.commit()) {
        return true;
    }
    const QString reason = reasonOf(query.lastError());
    db.rollback();
    return fail(QStringLiteral("履歴のデータベースを新しい形式にできません"), reason);
}

// No value means failure, while an empty history gives an empty list. The order, by time and then
// id, is the one HistoryModel's binary search relies on when it inserts pages.
std::optional<QList<HistoryEntry>> HistoryStore::load()
{
    if (!open_) {
        return std::nullopt;
    }
    QSqlQuery query(QSqlDatabase::database(connection_));
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral(
            "SELECT id, received_ms, number, message, digits, source, position_ms FROM pages"
            " ORDER BY received_ms, id"))) {
        fail(QStringLiteral("履歴を読めません"), reasonOf(query.lastError()));
        return std::nullopt;
    }
    QList<HistoryEntry> entries;
    while (query.next()) {
        entries.append({
            .time = QDateTime::fromMSecsSinceEpoch(query.value(1).toLongLong()),
            .number = query.value(2).toString(),
            .text = query.value(3).toString(),
            .digits = query.value(4).toString(),
            .source = query.value(5).toString(),
            .recordingSeconds = query.isNull(6) ? -1.0 : query.value(6).toLongLong() / 1000.0,
            .id = query.value(0).toLongLong(),
            .stored = true,
        });
    }
    return entries;
}

bool HistoryStore::add(HistoryEntry &entry)
{
    // Works on a copy, so that a failed write leaves the caller's entry as it was.
    QList<HistoryEntry> one { entry };
    if (!add(one)) {
        return false;
    }
    entry.id = one.constFirst().id;
    return true;
}

// An entry with a positive id is written under that id, as when a clear is undone; others get a
// new id, written back into the list. After a failure some entries may hold ids whose rows were
// rolled back, so HistoryModel::append() then numbers them itself.
bool HistoryStore::add(QList<HistoryEntry> &entries)
{
    if (!open_) {
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(connection_);
    QSqlQuery query(db);
    // A page brought back under its id may be there already, brought back by
    // another pager that showed it too: an id is never handed out twice.
    const bool prepared = db.transaction()
        && query.prepare(
            QStringLiteral("INSERT INTO pages"
                           " (id, received_ms, number, message, digits, source, position_ms)"
                           " VALUES (:id, :received, :number, :message, :digits, :source,"
                           " :position) ON CONFLICT (id) DO NOTHING"));
    bool written = prepared;
    for (auto entry = entries.begin(); written && entry != entries.end(); ++entry) {
        // A null id lets SQLite hand out the next one.
        query.bindValue(QStringLiteral(":id"),
                        entry->id > 0 ? QVariant(entry->id)
                                      : QVariant(QMetaType::fromType<qint64>()));
        query.bindValue(QStringLiteral(":received"), entry->time.toMSecsSinceEpoch());
        query.bindValue(QStringLiteral(":number"), textValue(entry->number));
        query.bindValue(QStringLiteral(":message"), textValue(entry->text));
        query.bindValue(QStringLiteral(":digits"), textValue(entry->digits));
        query.bindValue(QStringLiteral(":source"), textValue(entry->source));
        // 83.5 seconds is kept as 83500; a negative position becomes NULL, which load() turns back
        // into -1.
        query.bindValue(QStringLiteral(":position"),
                        entry->recordingSeconds >= 0
                            ? QVariant(qRound64(entry->recordingSeconds * 1000))
                            : QVariant(QMetaType::fromType<qint64>()));
        written = query.exec();
        // An insert skipped by the conflict rule leaves lastInsertId() at an earlier row, so it is
        // read just for ids SQLite handed out.
        if (written && entry->id <= 0) {
            entry->id = query.lastInsertId().toLongLong();
        }
    }
    if (written && db.commit()) {
        // Marked after the commit, since until then a rollback could still take the rows away.
        for (HistoryEntry &entry : entries) {
            entry.stored = true;
        }
        return true;
    }
    // A failed begin or commit leaves no error on the query, so the connection's is used. It is
    // read before the rollback, which may set an error of its own.
    const QString reason
        = reasonOf(query.lastError().isValid() ? query.lastError() : db.lastError());
    db.rollback();
    return fail(QStringLiteral("履歴に書けません"), reason);
}

// An id with no row, perhaps removed by another pager sharing the file, is no error: the DELETE
// then matches nothing and still succeeds.
bool HistoryStore::remove(const QList<qint64> &ids)
{
    if (!open_) {
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(connection_);
    QSqlQuery query(db);
    bool removed
        = db.transaction() && query.prepare(QStringLiteral("DELETE FROM pages WHERE id = :id"));
    for (auto id = ids.cbegin(); removed && id != ids.cend(); ++id) {
        query.bindValue(QStringLiteral(":id"), *id);
        removed = query.exec();
    }
    if (removed && db.commit()) {
        return true;
    }
    const QString reason
        = reasonOf(query.lastError().isValid() ? query.lastError() : db.lastError());
    db.rollback();
    return fail(QStringLiteral("履歴を消せません"), reason);
}

} // namespace pipirun
