// Appends pages to the history at argv[1] until it is killed, printing the id
// of each once it is committed.
#include "historymodel.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: history_writer DATABASE\n");
        return 2;
    }
    pipirun::HistoryModel history;
    if (!history.open(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "history_writer: %s\n", qPrintable(history.storeError()));
        return 1;
    }
    for (qint64 page = 0;; ++page) {
        // A message long enough that a write spans more than one database page.
        history.append({ .time = QDateTime::currentDateTime(),
                         .number = QString::number(page),
                         .text = QString(3000, u'ｱ'),
                         .digits = QStringLiteral("*2*2 11 ##"),
                         .source = QStringLiteral("typed") });
        if (!history.storeError().isEmpty()) {
            std::fprintf(stderr, "history_writer: %s\n", qPrintable(history.storeError()));
            return 1;
        }
        std::printf("%lld\n", static_cast<long long>(history.entry(history.rowCount() - 1).id));
        std::fflush(stdout);
    }
}
