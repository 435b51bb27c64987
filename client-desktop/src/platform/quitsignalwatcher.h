#pragma once

// Turns SIGTERM, SIGINT and SIGHUP (a desktop session's logout, Ctrl+C, a closed terminal) into
// quitRequested on the thread that made the watcher, so that the program takes the same way out
// as Exit in its tray: queues saved, container closed. A signal ignored when the program
// started (nohup) stays ignored. One watcher per process.

#include <QObject>

class QSocketNotifier;

class QuitSignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit QuitSignalWatcher(QObject* parent = nullptr);
    // The signals it took get their default action back.
    ~QuitSignalWatcher() override;

    bool isWatching() const { return notifier_ != nullptr; }

signals:
    void quitRequested(int signalNumber);

private:
    void onReadable();

    QSocketNotifier* notifier_ = nullptr;
    // Bit n: signal n was handed to the watcher.
    unsigned int watched_ = 0;
};
