// The activation channel on Windows: the first copy's QLocalServer (a named pipe) and the
// second copy's one-line request. The mutex itself is in instance_guard_win.cpp.
#include "platform/instance_guard.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace talvenor {

bool InstanceGuard::listen(std::function<void()> onActivate)
{
    if (!holdsMutex())
        return false;
    const QString name = serverName();
    if (name.isEmpty())
        return false;
    // Holding the mutex makes any socket of that name a leftover of a killed copy.
    QLocalServer::removeServer(name);
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name))
        return false;
    QLocalServer* raw = server.get();
    QObject::connect(raw, &QLocalServer::newConnection, raw, [raw, onActivate]() {
        while (QLocalSocket* socket = raw->nextPendingConnection()) {
            auto handled = std::make_shared<bool>(false);
            auto readRequest = [socket, onActivate, handled]() {
                if (*handled)
                    return;
                if (!socket->peek(64).contains("activate"))
                    return;
                *handled = true;
                socket->readAll();
                if (onActivate)
                    onActivate();
            };
            QObject::connect(socket, &QLocalSocket::readyRead, socket, readRequest);
            QObject::connect(socket, &QLocalSocket::disconnected, socket, [socket, readRequest]() {
                readRequest();
                socket->deleteLater();
            });
            readRequest(); // the request may already be waiting
        }
    });
    m_server = std::move(server);
    return true;
}

bool InstanceGuard::sendActivation(int timeoutMs)
{
    const QString name = serverName();
    if (name.isEmpty())
        return false;
    QDeadlineTimer deadline(timeoutMs);
    // The running copy may have taken the mutex a moment ago and not be listening yet.
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) {
            socket.write(kActivateRequest);
            const bool sent =
                socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime())));
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(200);
            return sent;
        }
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
}

} // namespace talvenor
