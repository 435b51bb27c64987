#pragma once

#include <QThread>

#include <functional>
#include <memory>
#include <string>

// The general thread class of the core: a named QThread running its own event loop, with a
// control object living in the thread as the target of work posted to the thread itself.
class SafeQThread : public QThread, public std::enable_shared_from_this<SafeQThread> {
    Q_OBJECT
public:
    explicit SafeQThread(const std::string& name, QObject* parent = nullptr);
    ~SafeQThread() override;

    QObject* controlObj() const { return controlObj_; }
    const std::string& name() const { return name_; }

    // Names the calling OS thread after this thread (Linux refuses names over 15 chars).
    void mark();

    // Runs fn once the thread's event loop has ended: on the thread itself when called from
    // inside, otherwise on the caller after waiting for the thread to finish.
    void onThreadExit(std::function<void()> fn);

protected:
    void run() override;

private:
    std::string name_;
    QObject* controlObj_;
};

// Connects fn to signal so that it runs for the first emission only.
template <typename Sender, typename Signal, typename Fn>
QMetaObject::Connection connectOnce(const Sender* sender, Signal signal, const QObject* context,
                                    Fn&& fn, Qt::ConnectionType type = Qt::AutoConnection) {
    auto conn = QObject::connect(sender, signal, context, std::forward<Fn>(fn), type);
    auto second = std::make_shared<QMetaObject::Connection>();
    *second = QObject::connect(
        sender, signal, context,
        [conn, second]() {
            QObject::disconnect(conn);
            QObject::disconnect(*second);
        },
        type);
    return conn;
}

template <typename Sender, typename Signal, typename Fn>
QMetaObject::Connection connectOnce(const Sender* sender, Signal signal, Fn&& fn) {
    return connectOnce(sender, signal, sender, std::forward<Fn>(fn));
}
