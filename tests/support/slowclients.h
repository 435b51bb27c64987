#pragma once

// Connections that each hold one of a server's serving threads for as long as they live: each
// sends a request line a byte at a time, a byte every 300 ms, and never ends it. The bytes go
// out while the test's thread handles events.

#include <QHostAddress>
#include <QList>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <vector>

class SlowClients : public QObject {
public:
    SlowClients(quint16 port, int count) {
        for (int i = 0; i < count; ++i) {
            sockets_.push_back(std::make_unique<QTcpSocket>());
            sockets_.back()->connectToHost(QHostAddress::LocalHost, port);
        }
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            for (const auto& socket : sockets_) {
                socket->write(sent_ == 0 ? "GET /" : "a");
            }
            ++sent_;
        });
        timer_.start(300);
    }

    bool allConnected() {
        for (const auto& socket : sockets_) {
            if (socket->state() != QAbstractSocket::ConnectedState &&
                !socket->waitForConnected(10000)) {
                return false;
            }
        }
        return true;
    }

private:
    std::vector<std::unique_ptr<QTcpSocket>> sockets_;
    QTimer timer_;
    int sent_ = 0;
};
