// Loaded into a window program by Qt (QT_QPA_GENERIC_PLUGINS=firstpaintprobe)
// so that its start can be timed from outside without a line of its own: the
// process ends as soon as its first window has painted. With
// PIPIRUN_PROBE_IDLE_MS set it stays idle that long first and prints its
// resident memory in KiB.
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QGenericPlugin>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace pipirun {

namespace {

constexpr const char *kIdleVariable = "PIPIRUN_PROBE_IDLE_MS";

long residentKib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (QByteArray line; !(line = status.readLine()).isEmpty();) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return -1;
}

// Ends the process at once, as a user's window would not: nothing that
// closing takes is part of the start.
[[noreturn]] void report()
{
    if (qEnvironmentVariableIsSet(kIdleVariable)) {
        std::printf("%ld\n", residentKib());
    }
    std::fflush(stdout);
    ::_exit(0);
}

class FirstPaintFilter final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() && !painted_) {
            painted_ = true;
            // After the whole window has painted and been flushed.
            QTimer::singleShot(qEnvironmentVariableIntValue(kIdleVariable), &report);
        }
        return false;
    }

private:
    bool painted_ = false;
};

} // namespace

class FirstPaintProbe final : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "firstpaintprobe.json")

public:
    QObject *create(const QString &, const QString &) override
    {
        auto *filter = new FirstPaintFilter(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(filter);
        return filter;
    }
};

} // namespace pipirun

#include "firstpaintprobe.moc"
