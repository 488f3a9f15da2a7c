// One page as the history keeps it.
#pragma once

#include <QDateTime>
#include <QString>

struct HistoryEntry
{
    QDateTime time;
    QString number;
    QString text;
    QString digits; // as heard, lead-in and terminator included
    // Where it came from: a capture device's name, "path@seconds" of a recording,
    // "typed", or a caller.
    QString source;
    qint64 id = 0; // the order of arrival, kept by the store
};
