#include "singleinstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// A Unix socket of our own rather than QLocalServer: Qt Network would bring
// Kerberos and libproxy into every start for this one socket.

namespace pipirun {

namespace {

using Clock = std::chrono::steady_clock;

// A pager that runs answers at once; one that hangs is not waited for long.
constexpr std::chrono::milliseconds kConnectWait { 1000 };
constexpr std::chrono::milliseconds kTransferWait { 2000 };
// How often a full queue of connections is tried again.
constexpr std::chrono::milliseconds kConnectRetry { 20 };
// One file name a line; a name with a line break in it cannot be a recording
// a file manager passes, and is dropped.
constexpr char kSeparator = '\n';
constexpr int kPendingConnections = 16;

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1)
        : fd_(fd)
    {
    }
    FileDescriptor(FileDescriptor &&other) noexcept
        : fd_(other.release())
    {
    }
    FileDescriptor &operator=(FileDescriptor &&) = delete;
    ~FileDescriptor()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

std::optional<sockaddr_un> addressOf(const QString &path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty() || name.size() >= qsizetype(sizeof address.sun_path)) {
        return std::nullopt;
    }
    std::memcpy(address.sun_path, name.constData(), name.size());
    return address;
}

int newSocket()
{
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

// Waits for `events` on `fd` until `deadline`; false when the time is up.
bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        const auto left
            = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return false;
        }
        pollfd entry { .fd = fd, .events = events, .revents = 0 };
        const int ready = ::poll(&entry, 1, int(left));
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

// Connected to a pager that listens, or nothing.
FileDescriptor connectTo(const sockaddr_un &address)
{
    const Clock::time_point deadline = Clock::now() + kConnectWait;
    for (;;) {
        FileDescriptor socket(newSocket());
        if (socket.get() < 0) {
            return FileDescriptor();
        }
        if (::connect(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address)
            == 0) {
            return socket;
        }
        // A full queue is a pager that is busy, not one that is gone.
        if ((errno != EAGAIN && errno != EINTR) || Clock::now() >= deadline) {
            return FileDescriptor();
        }
        std::this_thread::sleep_for(kConnectRetry);
    }
}

bool writeAll(int fd, const QByteArray &bytes, Clock::time_point deadline)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count
            = ::send(fd, bytes.constData() + written, bytes.size() - written, MSG_NOSIGNAL);
        if (count >= 0) {
            written += count;
        } else if (errno == EAGAIN) {
            if (!waitFor(fd, POLLOUT, deadline)) {
                return false;
            }
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

QStringList filesIn(const QByteArray &message)
{
    QStringList files;
    for (const QByteArray &name : message.split(kSeparator)) {
        if (!name.isEmpty()) {
            files.append(QString::fromUtf8(name));
        }
    }
    return files;
}

// One later start's connection, read to its end.
class HandOver final : public QObject
{
    Q_OBJECT

public:
    HandOver(int fd, QObject *parent)
        : QObject(parent)
        , socket_(fd)
        , notifier_(fd, QSocketNotifier::Read, this)
    {
        connect(&notifier_, &QSocketNotifier::activated, this, &HandOver::readSome);
    }

signals:
    void finished(const QStringList &files);

private:
    void readSome()
    {
        char chunk[4096];
        for (;;) {
            const ssize_t count = ::read(socket_.get(), chunk, sizeof chunk);
            if (count > 0) {
                message_.append(chunk, count);
                continue;
            }
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0 && errno == EAGAIN) {
                return;
            }
            // The end, or a start that went away: what came is what it asked for.
            notifier_.setEnabled(false);
            emit finished(filesIn(message_));
            deleteLater();
            return;
        }
    }

    FileDescriptor socket_;
    QSocketNotifier notifier_;
    QByteArray message_;
};

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject *parent)
    : QObject(parent)
    , socketPath_(std::move(socketPath))
{
}

SingleInstance::~SingleInstance()
{
    if (listener_ >= 0) {
        ::close(listener_);
        ::unlink(QFile::encodeName(socketPath_).constData());
    }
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
    if (listen()) {
        return true;
    }
    // A socket left by a pager that crashed answers nobody; one that another
    // pager made meanwhile does.
    if (handOver(files)) {
        return false;
    }
    ::unlink(QFile::encodeName(socketPath_).constData());
    return listen();
}

bool SingleInstance::handOver(const QStringList &files) const
{
    const std::optional<sockaddr_un> address = addressOf(socketPath_);
    if (!address) {
        return false;
    }
    const FileDescriptor socket = connectTo(*address);
    if (socket.get() < 0) {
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
    writeAll(socket.get(), message, Clock::now() + kTransferWait);
    return true;
}

bool SingleInstance::listen()
{
    const std::optional<sockaddr_un> address = addressOf(socketPath_);
    if (!address) {
        return false;
    }
    FileDescriptor socket(newSocket());
    if (socket.get() < 0) {
        return false;
    }
    // Only this user may hand files over: the socket is made readable and
    // writable by its owner alone.
    const mode_t previousMask = ::umask(S_IRWXG | S_IRWXO);
    const int bound
        = ::bind(socket.get(), reinterpret_cast<const sockaddr *>(&*address), sizeof *address);
    ::umask(previousMask);
    if (bound != 0 || ::listen(socket.get(), kPendingConnections) != 0) {
        return false;
    }
    listener_ = socket.release();
    auto *notifier = new QSocketNotifier(listener_, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &SingleInstance::acceptConnections);
    return true;
}

void SingleInstance::acceptConnections()
{
    for (;;) {
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        auto *handOver = new HandOver(connection, this);
        connect(handOver, &HandOver::finished, this, &SingleInstance::activated);
    }
}

} // namespace pipirun

#include "singleinstance.moc"
