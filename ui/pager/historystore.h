// The history on disk: an SQLite database that each page is committed to as
// it arrives, so that a crash or a power loss keeps every page before it and
// never leaves the file half-written. Pages are written through bound
// parameters only.
#pragma once

#include "historyentry.h"

#include <QList>
#include <QString>

#include <optional>

namespace pipirun {

class HistoryStore
{
public:
    // The schema this build writes; a file of a later one is left alone.
    static constexpr int kSchemaVersion = 2;

    // Opens or creates the database at `path`; see isOpen().
    explicit HistoryStore(const QString &path);
    ~HistoryStore();
    HistoryStore(const HistoryStore &) = delete;
    HistoryStore &operator=(const HistoryStore &) = delete;

    // The file in the user's data folder.
    static QString defaultPath();

    bool isOpen() const { return open_; }
    // Why the last call failed, in Japanese.
    QString errorString() const { return error_; }

    // Every page, in the order of time and then of arrival.
    std::optional<QList<HistoryEntry>> load();
    // Gives the entry its id, unless it has one, and commits it.
    bool add(HistoryEntry &entry);
    bool add(QList<HistoryEntry> &entries);
    // Deletes the rows of `ids`, all or none; those of another writer stay.
    bool remove(const QList<qint64> &ids);

private:
    bool createOrCheckSchema();
    bool migrate(int fromVersion);
    bool fail(const QString &what, const QString &reason);

    QString connection_;
    bool open_ = false;
    QString error_;
};

} // namespace pipirun
