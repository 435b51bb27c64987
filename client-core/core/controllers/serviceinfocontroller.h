/*
 * Declares the controller between the application's service calls and the service model. Calls
 * pass through to the model, while the dispatcher's state notifications feed the online status and
 * the model's events are re-emitted. Background and foreground moves share one gate and control
 * one timer, whose expiry resets lingering busy bits. Initialisation has to succeed before moves
 * are accepted.
 */
#pragma once

#include <QTimer>
#include <atomic>
#include <memory>

#include "core/controllers/serviceinfogeneratedinterface.h"

class CoreThread;
class CryptoContainerInterface;
namespace CoreApi {
class AccountModelInternalInterface;
class CoreStateGeneratedInterface;
class StateDispatcherInterface;
}  // namespace CoreApi

// Gates and forwards the service-information calls, tracks the online bit and forces busy state
// bits idle when background work outlives its allowance.
class ServiceInfoController : public CoreApi::ServiceInfoGeneratedInterface {
    Q_OBJECT
public:
    // Two minutes, counted from the latest accepted move to background.
    static constexpr int kBackgroundWorkLimitMs = 120000;

    ServiceInfoController(const std::shared_ptr<CoreThread>& thread,
                          const std::shared_ptr<CryptoContainerInterface>& container,
                          const std::shared_ptr<ServiceInfoModelInterface>& model,
                          const std::shared_ptr<CoreApi::AccountModelInternalInterface>& accounts,
                          const std::shared_ptr<CoreApi::StateDispatcherInterface>& dispatcher);
    ~ServiceInfoController() override;

    void setPushToken(const QString& token, CoreApi::PushTokenType type) override;
    CoreApi::OnlineStatus getAccountOnlineStatus() override;
    bool setPinCode(const QString& pin) override;
    bool checkPinCode(const QString& pin) override;
    bool isPinInstalled() override;
    bool setBiometricKey(const QString& key) override;
    bool isBiometricKeyInstalled() override;
    bool getTestMark() override;
    QString getServerTextMark() override;
    void setIosXCodeVersion(bool xcodeVersion) override;
    void setRootSslCertificates(const QList<QByteArray>& certificates) override;

    // Absent until the first move to background.
    QTimer* backgroundWatchdog() const { return watchdog_.get(); }

public slots:
    void didEnterBackground(CoreApi::DidEnterBackgroundResultDelegate delegate) override;
    void didEnterForeground(CoreApi::DidEnterForegroundResultDelegate delegate) override;
    void addAnalyticsEvent(CoreApi::AnalyticsEventType type, const QString& properties) override;

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

private:
    // Checked at the start of both moves; false makes them answer the delegate with false and do
    // nothing else.
    bool canMove() const;
    void onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state);
    void startWatchdog();
    // Runs at most once per start of the timer, which is single-shot.
    void onBackgroundWorkTimeout();

    std::shared_ptr<CryptoContainerInterface> container_;
    std::shared_ptr<ServiceInfoModelInterface> model_;
    std::shared_ptr<CoreApi::AccountModelInternalInterface> accounts_;
    std::shared_ptr<CoreApi::StateDispatcherInterface> dispatcher_;
    // Atomic because it is read outside the controller's thread; kept as an int and cast back to
    // OnlineStatus on reading.
    std::atomic<int> onlineStatus_{int(CoreApi::OnlineStatus::Offline)};
    // Last online bit seen, used to detect changes. It must be reset along with onlineStatus_, or
    // the next change could go unsignalled.
    bool lastOnline_ = false;
    // Kept after stopping, so later moves to background reuse it.
    std::shared_ptr<QTimer> watchdog_;
};
