// One page as the history keeps it. A page read from a file has the time the
// file was opened, which places it among the others.
#pragma once

#include <QDateTime>
#include <QString>

namespace pipirun {

struct HistoryEntry
{
    QDateTime time;
    QString number;
    QString text;
    QString digits; // as heard, lead-in and terminator included
    // Where it came from: a capture device's name, "path@seconds" of a recording,
    // "typed", or a caller.
    QString source;
    // Where in the recording it was heard, for a page read from a file; negative otherwise.
    double recordingSeconds = -1;
    qint64 id = 0; // the order of arrival, kept by the store
    // Whether the store handed out `id`: a page kept in memory alone has one of
    // its own, which may name another pager's row in a shared file.
    bool stored = false;
};

} // namespace pipirun
