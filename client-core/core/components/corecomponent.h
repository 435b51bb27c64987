#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

class QEvent;

// Base of every service object of the core. A component lives on the thread its subclass moves
// it to; it is initialised and deinitialised on that thread whoever asks, and it may own child
// components that start in numbered stages and stop in reverse.
class CoreComponent : public QObject {
    Q_OBJECT
public:
    // How long a caller on another thread waits for the work to start on the component's thread.
    static constexpr int kStartLimitMs = 30000;

    // dropQueuedCalls: refuse queued slot invocations after a failed initialisation and after
    // deinitialisation, until the next successful initialisation.
    explicit CoreComponent(bool dropQueuedCalls);
    ~CoreComponent() override;

    bool initialize();
    void deinitialize();

    bool initializeStagedComponent(int stage, const std::shared_ptr<CoreComponent>& component);
    void deinitializeStagedComponents(int stage);

    bool isInitialized() const { return initialized_.load(); }
    // True when a component another one depends on exists and is initialised; a debug check
    // fails otherwise.
    static bool dependencyReady(const CoreComponent* component);

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    // Both run on the component's own thread. Overrides end by calling the base version.
    virtual bool doInitialize();
    virtual void doDeinitialize();

    // Connections made during doInitialize; the base doDeinitialize cuts them.
    QList<QMetaObject::Connection> connections_;
    bool dropQueuedCalls_;

private:
    std::atomic<bool> initialized_{false};
    std::map<int, std::vector<std::shared_ptr<CoreComponent>>> stagedComponents_;
};
