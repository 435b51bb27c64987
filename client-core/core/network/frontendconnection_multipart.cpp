// Multi-part requests: the chunk frames and the send queue that paces them.

#include <QMutexLocker>
#include <QSslSocket>
#include <QTimer>

#include "core/utils/core_config.h"
#include "frontendconnection.h"
#include "frontendconnection_p.h"

// Splits a request's payload into chunk frames and feeds them to the socket no faster than it
// drains. sendPartialPacket writes a small payload whole; of a larger one it sends the first chunk
// at once and puts the rest in sendQueue. The send timer then drives the queue: a tick that finds
// the socket's buffers empty sends one chunk, and a tick with nothing to send stops the timer.
// sendQueueMutex guards the queue. createSendTimer has to run before a large request, since queued
// chunks move only on the timer's ticks.
void FrontendConnection::createSendTimer() {
    if (sendTimer != nullptr) {
        delete sendTimer;
    }
    sendTimer = new QTimer();
    sendTimer->setInterval(kSendTimerIntervalMs);
    connect(sendTimer, &QTimer::timeout, this, &FrontendConnection::onCheckSendBufferTimerTimeout);
}

// The timer goes first, so that no tick takes a chunk while the queue is being emptied. Its
// pointer is nulled, which lets a second release or a late sendPartialPacket pass the null checks.
void FrontendConnection::releaseSendQueue() {
    if (sendTimer != nullptr) {
        sendTimer->stop();
        delete sendTimer;
        sendTimer = nullptr;
    }
    {
        QMutexLocker locker(&sendQueueMutex);
        sendQueue.clear();
    }
    discardPartialPackets();
}

// True means the payload was accepted, not that it was written: the rest may still be queued.
// False is returned for an oversized payload, whose watchdog is stopped here because no answer can
// come.
bool FrontendConnection::sendPartialPacket(quint64 opaque, quint16 command,
                                           const QByteArray& payload) {
    const int size = payload.size();
    if (size <= kMaxSinglePartPayload) {
        sendSinglePacket(opaque, command, -1, payload);
        return true;
    }
    if (size > kMaxPartialPayload) {
        qCWarning(lcFrontend).noquote()
            << objectName()
            << "bool FrontendConnection::sendPartialPacket(quint64, quint16, const QByteArray&)"
            << QStringLiteral(" Packet too large! command = 0x%1").arg(command, 0, 16);
        stopCommandWatchDog(opaque);
        return false;
    }
    {
        QMutexLocker locker(&sendQueueMutex);
        // Chunks of an earlier request that brought the same opaque would join this payload.
        for (int i = sendQueue.size() - 1; i >= 0; --i) {
            if (sendQueue.at(i).opaque == opaque) {
                sendQueue.removeAt(i);
            }
        }
    }
    // A payload of two and a half chunks goes out as parts 0, 1 and 127: the last chunk takes 127
    // in place of its own number, which marks the end.
    int part = 0;
    for (int offset = 0; offset < size; offset += kPartialChunkSize) {
        const QByteArray chunk = payload.mid(offset, kPartialChunkSize);
        if (offset + chunk.size() >= size) {
            part = 127;
        }
        qCDebug(lcFrontend) << "    Queueing data part" << part << chunk.size();
        if (part == 0) {
            sendSinglePacket(opaque, command, part, chunk);
        } else {
            addPacketToQueue(opaque, command, part, chunk);
        }
        ++part;
    }
    if (sendTimer != nullptr && !sendTimer->isActive()) {
        sendTimer->start();
    }
    return true;
}

// Part -1 stands for a whole payload in one frame. Nothing passes here until the state is beyond
// ClientEncrypted, which is why the login goes through writeFrame instead.
void FrontendConnection::sendSinglePacket(quint64 opaque, quint16 command, int part,
                                          const QByteArray& data) {
    if (clientState_.load() <= ClientEncrypted || socket_ == nullptr) {
        return;
    }
    CommandStream frame(command, 0);
    frame << qint64(opaque) << qint8(part) << data;
    const QByteArray bytes = frame.data();
    const qint64 written = socket_->write(bytes);
    if (written == -1) {
        qCWarning(lcFrontend).noquote()
            << objectName()
            << "void FrontendConnection::sendSinglePacket(quint64, quint16, int, const "
               "QByteArray&)"
            << "Could not send packet!";
    } else if (written < bytes.size()) {
        qCWarning(lcFrontend).noquote()
            << objectName()
            << "void FrontendConnection::sendSinglePacket(quint64, quint16, int, const "
               "QByteArray&)"
            << "Only " << written << " bytes were sent, instead of " << bytes.size() << "!!!";
    }
}

void FrontendConnection::sendSinglePacket(const QueuedPacket& packet) {
    sendSinglePacket(packet.opaque, packet.command, packet.part, packet.data);
}

void FrontendConnection::addPacketToQueue(quint64 opaque, quint16 command, int part,
                                          const QByteArray& data) {
    QMutexLocker locker(&sendQueueMutex);
    sendQueue.append(QueuedPacket{opaque, command, part, data});
}

void FrontendConnection::sendNextPacketFromQueue() {
    QMutexLocker locker(&sendQueueMutex);
    // The request of a chunk may have ended meanwhile (cancelled, timed out, its session lost):
    // the rest of its payload must never reach the server, least of all in a later session.
    while (!sendQueue.isEmpty() && !isWaiting(sendQueue.first().opaque)) {
        sendQueue.removeFirst();
    }
    // One chunk per tick. If the socket is not connected the timer stops but the queue is kept;
    // the next sendPartialPacket that queues chunks starts the timer again.
    if (!sendQueue.isEmpty() && clientState_.load() != ClientDisconnected && socket_ != nullptr &&
        socket_->state() == QAbstractSocket::ConnectedState) {
        sendSinglePacket(sendQueue.takeFirst());
    } else if (sendTimer != nullptr) {
        sendTimer->stop();
    }
}

void FrontendConnection::onCheckSendBufferTimerTimeout() {
    // The kernel's queue is not all: the TLS socket buffers plain and encrypted bytes too.
    if (socket_ != nullptr &&
        (CoreApi::getSocketOutputQueueSize(socket_) != 0 || socket_->bytesToWrite() > 0 ||
         socket_->encryptedBytesToWrite() > 0)) {
        return;
    }
    qCDebug(lcFrontend) << "Socket send buffer is empty, sending next packet from queue...";
    sendNextPacketFromQueue();
}
