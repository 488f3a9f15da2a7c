// One pager per user session: a second start hands its files to the pager
// that runs and ends, so that two pagers never listen and chime at once, nor
// write the same settings.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace pipirun {

class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // `socketPath`: where the running pager listens; defaultSocketPath() in
    // the program, a folder of their own in the tests.
    explicit SingleInstance(QString socketPath, QObject *parent = nullptr);
    ~SingleInstance() override;

    // In the user's runtime folder; pagers of different `role`s run side by side.
    static QString defaultSocketPath(const QString &role = {});

    // True when this process is now the pager. False when another one runs;
    // it has then been handed `files` and asked to come to the front.
    bool claim(const QStringList &files);

signals:
    // In the running pager: a later start asked for the window and these files.
    void activated(const QStringList &files);

private:
    bool handOver(const QStringList &files) const;
    bool listen();
    void acceptConnections();

    const QString socketPath_;
    int listener_ = -1;
};

} // namespace pipirun
