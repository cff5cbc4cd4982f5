#include "platform/InstanceChannel.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>

namespace tessaro {
namespace {

const QByteArray kActivate = QByteArrayLiteral("activate\n");

} // namespace

InstanceChannel::InstanceChannel(const QString& name, QObject* parent)
    : QObject(parent), m_name{name}
{
}

bool InstanceChannel::listen()
{
    if (m_server)
        return m_server->isListening();
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                while (socket->canReadLine()) {
                    if (socket->readLine() == kActivate)
                        emit activationRequested();
                }
                // A caller that never ends its line is not waited for.
                if (socket->bytesAvailable() > kActivate.size())
                    socket->abort();
            });
        }
    });
    return m_server->listen(m_name);
}

bool InstanceChannel::requestActivation(const QString& name, int timeoutMs)
{
    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(name, QIODevice::WriteOnly);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kActivate);
    const bool sent = socket.waitForBytesWritten(timeoutMs) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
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
