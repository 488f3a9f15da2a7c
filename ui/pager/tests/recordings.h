// Recordings for the pager's tests, rendered by chimora.
#pragma once

#include <QDebug>
#include <QProcess>
#include <QString>

namespace pipirun {

// A failure is only warned about: the test then finds no file, or no page, and says so.
inline QString renderRecording(const QString &chimoraPath, const QString &path, const QString &dial)
{
    QProcess chimora;
    chimora.start(chimoraPath, { QStringLiteral("--wav"), path, QStringLiteral("--"), dial });
    if (!chimora.waitForFinished(30000) || chimora.exitCode() != 0) {
        qWarning() << "chimora:" << chimora.readAllStandardError();
    }
    return path;
}

} // namespace pipirun
