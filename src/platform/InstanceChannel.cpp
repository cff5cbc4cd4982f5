#include "platform/InstanceChannel.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace tessaro {
namespace {

const QByteArray kActivate = QByteArrayLiteral("activate\n");

// The abstract address of name: a leading zero byte, then the name's bytes (no terminator).
// False when the name does not fit.
bool addressOf(const QString& name, sockaddr_un& address, socklen_t& length)
{
    const QByteArray bytes = name.toUtf8();
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (bytes.isEmpty() || std::size_t(bytes.size()) + 1 > sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path + 1, bytes.constData(), std::size_t(bytes.size()));
    length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + std::size_t(bytes.size()));
    return true;
}

} // namespace

// A copy that connected: what it sent that is not yet a whole line, and the watch on it.
struct InstanceChannel::Caller {
    QSocketNotifier* notifier{};
    QByteArray pending;
};

InstanceChannel::InstanceChannel(const QString& name, QObject* parent)
    : QObject(parent), m_name{name}
{
}

InstanceChannel::~InstanceChannel()
{
    for (auto& [fd, caller] : m_callers)
        ::close(fd);
    if (m_fd >= 0)
        ::close(m_fd);
}

bool InstanceChannel::listen()
{
    if (m_fd >= 0)
        return m_listening;
    sockaddr_un address{};
    socklen_t length = 0;
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0 || !addressOf(m_name, address, length) ||
        ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        ::listen(m_fd, 16) != 0)
        return false;
    m_listening = true;
    m_notifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &InstanceChannel::acceptCallers);
    return true;
}

void InstanceChannel::acceptCallers()
{
    for (;;) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return; // none waiting (or the caller went away before it was taken)
        }
        // The address is in the abstract namespace, which any local user can reach: only a
        // copy of the program run by the same user may bring this one to the front.
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
            peer.uid != ::geteuid()) {
            ::close(fd);
            continue;
        }
        auto caller = std::make_unique<Caller>();
        caller->notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
        connect(caller->notifier, &QSocketNotifier::activated, this, [this, fd] { readFrom(fd); });
        m_callers[fd] = std::move(caller);
    }
}

void InstanceChannel::readFrom(int fd)
{
    const auto found = m_callers.find(fd);
    if (found == m_callers.end())
        return;
    QByteArray& pending = found->second->pending;
    char bytes[64];
    for (;;) {
        const ssize_t got = ::read(fd, bytes, sizeof bytes);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (got <= 0) {
            drop(fd); // the caller is done, or its socket failed
            return;
        }
        pending.append(bytes, qsizetype(got));
        qsizetype end = 0;
        while ((end = pending.indexOf('\n')) >= 0) {
            const bool activate = pending.left(end + 1) == kActivate;
            pending.remove(0, end + 1);
            if (activate)
                emit activationRequested();
        }
        // A caller that never ends its line is not waited for.
        if (pending.size() > kActivate.size()) {
            drop(fd);
            return;
        }
    }
}

void InstanceChannel::drop(int fd)
{
    const auto found = m_callers.find(fd);
    if (found == m_callers.end())
        return;
    // The watch may be the one whose signal runs now: it goes once that is done.
    found->second->notifier->setEnabled(false);
    found->second->notifier->deleteLater();
    ::close(fd);
    m_callers.erase(found);
}

bool InstanceChannel::requestActivation(const QString& name, int timeoutMs)
{
    sockaddr_un address{};
    socklen_t length = 0;
    if (!addressOf(name, address, length))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // The connect waits while the running copy's queue of callers is full, the write while its
    // socket's buffer is: each for at most timeoutMs.
    timeval limit{};
    limit.tv_sec = timeoutMs / 1000;
    limit.tv_usec = suseconds_t(timeoutMs % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    bool sent = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
        ssize_t wrote = 0;
        do
            wrote = ::send(fd, kActivate.constData(), std::size_t(kActivate.size()), MSG_NOSIGNAL);
        while (wrote < 0 && errno == EINTR);
        sent = wrote == kActivate.size();
    }
    ::close(fd);
    return sent;
}

QString InstanceChannel::nameFor(const QString& lockPath)
{
    // The lock lives in the user's own folder, so the name is the user's as well.
    return QStringLiteral("tessaro-TRXW1-0-") +
           QString::fromLatin1(
               QCryptographicHash::hash(lockPath.toUtf8(), QCryptographicHash::Sha256)
                   .toHex()
                   .left(24));
}

void bringProgramToFront(QWidget* main)
{
    QWidget* window = QApplication::activeModalWidget();
    if (!window && main && main->isVisible())
        window = main;
    if (!window) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            const Qt::WindowType type = w->windowType();
            if (w->isVisible() && (type == Qt::Window || type == Qt::Dialog)) {
                window = w;
                break;
            }
        }
    }
    if (!window)
        return;
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    window->activateWindow();
}

} // namespace tessaro
