#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QRecursiveMutex>
#include <QString>
#include <memory>

#include "core/containergeneratedinterface.h"
#include "core/utils/finitestatemachine.h"

class CoreThread;
class CryptoContainerInterface;
class ServiceInfoModelInterface;

namespace nuvaro {
namespace settings {
class Settings;
}
}  // namespace nuvaro

Q_DECLARE_LOGGING_CATEGORY(lcContainerManager)

namespace CoreApi {

class PlatformInterface;
class StateDispatcherInterface;

// Creates and opens the encrypted container and keeps its password in memory, so that a core
// stopped while a PIN is set can open the container again with the PIN alone. The password is
// held in plain only while no PIN is installed; otherwise only wrapped under the PIN and the
// biometric key. Nothing of it is ever written to disk. Lives on CoreExecutionThread.
class ContainerManager : public ContainerGeneratedInterface {
    Q_OBJECT
public:
    enum class State : int {
        Closed = 0,
        Opening = 1,
        Opened = 2,
    };

    // The unencrypted setting that records a completed creation.
    static const QString kContainerCreatedKey;

    ContainerManager(const std::shared_ptr<CoreThread>& thread,
                     const std::shared_ptr<CryptoContainerInterface>& cryptoContainer,
                     const std::shared_ptr<ServiceInfoModelInterface>& serviceInfoModel,
                     const std::shared_ptr<CoreApi::PlatformInterface>& platform,
                     const std::shared_ptr<nuvaro::settings::Settings>& settings,
                     const std::shared_ptr<CoreApi::StateDispatcherInterface>& stateDispatcher,
                     const QString& containerPath);
    ~ContainerManager() override;

    void setContainerPath(const QString& path) override;
    QString getContainerPath() override;
    bool isContainerExists() override;
    bool isContainerOpened() override;
    bool canBeOpenedByPinCode() override;
    bool canBeOpenedByBiometricKey() override;
    qint64 getContainerSize() override;
    bool changePassword(const QString& oldPassword, const QString& newPassword) override;
    bool isContainerPasswordValid(const QString& password) override;
    bool needRecreateContainer() override;

    void createContainer(const QString& password, qint64 initialSize,
                         CoreApi::ContainerCreationResultDelegate resultDelegate,
                         CoreApi::ContainerCreationProgressDelegate progressDelegate) override;
    void openContainer(const QString& password,
                       CoreApi::OpenContainerResultDelegate delegate) override;
    void openContainerByPinCode(const QString& pincode,
                                CoreApi::OpenContainerResultDelegate delegate) override;
    void openContainerByBiometricKey(const QString& data,
                                     CoreApi::OpenContainerResultDelegate delegate) override;

    // The password custody: wraps into, or unwraps from, the PIN slot and the biometric slot.
    void encodeContainerPasswordByPin(const QString& password, const QString& pin);
    QString decodeContainerPasswordByPin(const QString& pin);
    void encodeContainerPasswordByBiometricKey(const QString& password, const QString& key);
    QString decodeContainerPasswordByBiometricKey(const QString& key);

    // The password XORed with a SHA-256 keystream of the key, in 32-byte blocks padded with line
    // feeds. A password whose last byte is a line feed gets a zero byte after it, so unwrapping
    // can tell it from the padding. Empty for an empty password.
    static QByteArray wrapContainerPassword(const QString& password, const QString& key);
    // The empty password for an empty slot or one whose length is not a multiple of 32.
    static QString unwrapContainerPassword(const QByteArray& wrapped, const QString& key);

public slots:
    void onCreateContainerProgressResult(int progress);
    void onCreateContainerResult(CoreApi::ContainerCreationResult result);
    void onOpenContainerResult(CoreApi::OpenContainerResult result);
    void onPincodeChanged(QString oldPin, QString newPin);
    void onBiometricKeyChanged(QString pin, QString newKey);

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

private:
    // Both run with passwordMutex_ held.
    void keepPasswordAfterOpen();
    void keepPasswordAfterChange(const QString& newPassword);
    // Moves an earlier, non-empty file at containerPath_ out of the way; false when it stays.
    bool clearContainerPath();
    void track(const QMetaObject::Connection& connection);

    FiniteStateMachine<State, FSMReadLocker, FSMWriteLocker> stateMachine_;
    QRecursiveMutex passwordMutex_;
    QString password_;
    QByteArray pinEncodedPassword_;
    QByteArray biometricEncodedPassword_;
    QString platformContainerPath_;
    QString containerPath_;
    std::shared_ptr<CryptoContainerInterface> cryptoContainer_;
    std::shared_ptr<ServiceInfoModelInterface> serviceInfoModel_;
    std::shared_ptr<nuvaro::settings::Settings> settings_;
    std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher_;
    ContainerCreationResultDelegate createResultDelegate_;
    ContainerCreationProgressDelegate createProgressDelegate_;
    OpenContainerResultDelegate openResultDelegate_;
};

}  // namespace CoreApi
