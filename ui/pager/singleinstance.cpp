#include "singleinstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace pipirun {

namespace {

// A pager that runs answers at once; one that hangs is not waited for long.
constexpr int kConnectWaitMs = 1000;
constexpr int kTransferWaitMs = 2000;
// One file name a line; a name with a line break in it cannot be a recording
// a file manager passes, and is dropped.
constexpr char kSeparator = '\n';

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject *parent)
    : QObject(parent)
    , socketPath_(std::move(socketPath))
{
    // The user's own runtime folder is private already; elsewhere the socket is.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::receive);
}

QString SingleInstance::defaultSocketPath(const QString &role)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        folder = QDir::tempPath();
    }
    QString name = QStringLiteral("pipirun-pager-%1").arg(::getuid());
    // Any text may name a role; its hash keeps the name a file name.
    if (!role.isEmpty() && role != u"/") {
        name += u'-'
            + QString::fromLatin1(QCryptographicHash::hash(role.toUtf8(), QCryptographicHash::Sha1)
                                      .toHex()
                                      .left(16));
    }
    return folder + u'/' + name + QStringLiteral(".socket");
}

bool SingleInstance::claim(const QStringList &files)
{
    if (handOver(files)) {
        return false;
    }
    if (server_.listen(socketPath_)) {
        return true;
    }
    // A socket left by a pager that crashed answers nobody; one that another
    // pager made meanwhile does.
    if (handOver(files)) {
        return false;
    }
    QLocalServer::removeServer(socketPath_);
    return server_.listen(socketPath_);
}

bool SingleInstance::handOver(const QStringList &files)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(kConnectWaitMs)) {
        return false;
    }
    QByteArray message;
    for (const QString &file : files) {
        const QByteArray name = QDir(QDir::currentPath()).absoluteFilePath(file).toUtf8();
        if (!name.contains(kSeparator)) {
            message += name + kSeparator;
        }
    }
    // Handed over once the socket has it; a running pager that hangs keeps this start no longer.
    socket.write(message);
    socket.waitForBytesWritten(kTransferWaitMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(kTransferWaitMs);
    }
    return true;
}

void SingleInstance::receive()
{
    while (QLocalSocket *socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, [this, socket] {
            QStringList files;
            for (const QByteArray &name : socket->readAll().split(kSeparator)) {
                if (!name.isEmpty()) {
                    files.append(QString::fromUtf8(name));
                }
            }
            socket->deleteLater();
            emit activated(files);
        });
    }
}

} // namespace pipirun
