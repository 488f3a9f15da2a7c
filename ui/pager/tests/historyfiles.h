// The tests' history files, removed so that each test starts with none.
#pragma once

#include "historystore.h"

#include <QFile>

namespace pipirun {

inline void removeHistoryFiles(const QString &path = HistoryStore::defaultPath())
{
    for (const char *suffix : { "", "-wal", "-shm", "-journal" }) {
        QFile::remove(path + QLatin1String(suffix));
    }
}

} // namespace pipirun
