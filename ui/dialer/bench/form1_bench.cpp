// The main window converting a long pasted message, from the click to the
// digits shown: the user waits for all of it.
#include "form1.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace pipirun {

namespace {

QString mixedJapaneseMessage(qsizetype length)
{
    const QString sample = QStringLiteral("ｱｲｳｴｵ ｶﾞｯｺｳ がっこう 漢字 ABC abc 123 ♪℡ (ﾃｽﾄ)\n");
    QString message;
    message.reserve(length);
    while (message.size() < length) {
        message += sample;
    }
    message.truncate(length);
    return message;
}

void convertPastedMessage(benchmark::State &state)
{
    Form1 window;
    window.show();
    auto *message = window.findChild<QPlainTextEdit *>(QStringLiteral("Text"));
    auto *convert = window.findChild<QPushButton *>(QStringLiteral("Command1"));
    message->setPlainText(mixedJapaneseMessage(state.range(0)));
    for (auto _ : state) {
        QTest::mouseClick(convert, Qt::LeftButton);
        QCoreApplication::processEvents();
    }
}

} // namespace

BENCHMARK(convertPastedMessage)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace pipirun

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
