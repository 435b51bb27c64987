#include "core/container_manager.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QVariant>

#include "core/api/serviceinfomodelinterface.h"
#include "core/components/statedispatcherinterface.h"
#include "core/storages/settings.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/logger.h"
#include "core/utils/platforminterface.h"
#include "core/utils/stringutils.h"

Q_LOGGING_CATEGORY(lcContainerManager, "c.files.  ")

namespace CoreApi {

namespace {

constexpr int kBlockSize = 32;
constexpr char kPadding = '\n';

// SHA-256 of the key followed by the block number in decimal, one digest per block.
void applyKeystream(QByteArray& bytes, const QString& key) {
    const QByteArray keyBytes = key.toUtf8();
    const int blocks = bytes.size() / kBlockSize;
    for (int block = 0; block < blocks; ++block) {
        const QByteArray stream = QCryptographicHash::hash(keyBytes + QByteArray::number(block),
                                                           QCryptographicHash::Sha256);
        char* data = bytes.data() + block * kBlockSize;
        for (int i = 0; i < kBlockSize; ++i) {
            data[i] = static_cast<char>(data[i] ^ stream.at(i));
        }
    }
}

}  // namespace

const QString ContainerManager::kContainerCreatedKey = QStringLiteral("container_created");

void ContainerGeneratedInterface::registerMetaTypes() {
    // Requests travel as queued calls by name; both spellings of each type occur in signatures.
    qRegisterMetaType<CoreApi::ContainerCreationResult>("CoreApi::ContainerCreationResult");
    qRegisterMetaType<CoreApi::OpenContainerResult>("CoreApi::OpenContainerResult");
    qRegisterMetaType<ContainerCreationResultDelegate>("ContainerCreationResultDelegate");
    qRegisterMetaType<ContainerCreationResultDelegate>("CoreApi::ContainerCreationResultDelegate");
    qRegisterMetaType<ContainerCreationProgressDelegate>("ContainerCreationProgressDelegate");
    qRegisterMetaType<ContainerCreationProgressDelegate>(
        "CoreApi::ContainerCreationProgressDelegate");
    qRegisterMetaType<OpenContainerResultDelegate>("OpenContainerResultDelegate");
    qRegisterMetaType<OpenContainerResultDelegate>("CoreApi::OpenContainerResultDelegate");
}

ContainerManager::ContainerManager(
    const std::shared_ptr<CoreThread>& thread,
    const std::shared_ptr<CryptoContainerInterface>& cryptoContainer,
    const std::shared_ptr<ServiceInfoModelInterface>& serviceInfoModel,
    const std::shared_ptr<CoreApi::PlatformInterface>& platform,
    const std::shared_ptr<nuvaro::settings::Settings>& settings,
    const std::shared_ptr<CoreApi::StateDispatcherInterface>& stateDispatcher,
    const QString& containerPath)
    : ContainerGeneratedInterface(true),
      stateMachine_(State::Closed),
      platformContainerPath_(platform ? platform->pathForContainer() : QString()),
      containerPath_(containerPath),
      cryptoContainer_(cryptoContainer),
      serviceInfoModel_(serviceInfoModel),
      settings_(settings),
      stateDispatcher_(stateDispatcher),
      createResultDelegate_(this, ContainerCreationResultDelegate::Function()),
      createProgressDelegate_(this, ContainerCreationProgressDelegate::Function()),
      openResultDelegate_(this, OpenContainerResultDelegate::Function()) {
    if (thread) {
        moveToThread(thread.get());
    }
}

ContainerManager::~ContainerManager() = default;

bool ContainerManager::doInitialize() {
    if (!CoreComponent::dependencyReady(cryptoContainer_.get()) ||
        !CoreComponent::dependencyReady(serviceInfoModel_.get()) ||
        !CoreComponent::dependencyReady(settings_.get())) {
        return false;
    }
    return ContainerGeneratedInterface::doInitialize();
}

void ContainerManager::doDeinitialize() {
    stateMachine_.moveFrom({State::Opened, State::Opening}, State::Closed);

    createResultDelegate_ = ContainerCreationResultDelegate(this, {});
    createProgressDelegate_ = ContainerCreationProgressDelegate(this, {});
    openResultDelegate_ = OpenContainerResultDelegate(this, {});

    bool lockedByPin = false;
    {
        QMutexLocker locker(&passwordMutex_);
        lockedByPin = !pinEncodedPassword_.isEmpty();
    }
    if (stateDispatcher_) {
        if (lockedByPin) {
            stateDispatcher_->setContainerLockedByPinState();
        } else {
            stateDispatcher_->setContainerOpenState(false);
        }
    }
    ContainerGeneratedInterface::doDeinitialize();
}

void ContainerManager::track(const QMetaObject::Connection& connection) {
    // A unique connection made a second time comes back invalid: the first one is recorded.
    if (connection) {
        connections_.append(connection);
    }
}

void ContainerManager::setContainerPath(const QString& path) {
    containerPath_ = path;
}

QString ContainerManager::getContainerPath() {
    return containerPath_;
}

bool ContainerManager::isContainerExists() {
    const bool created = settings_ && settings_->get<bool>(kContainerCreatedKey, false);
    const bool fileExists = cryptoContainer_ && cryptoContainer_->isContainerExists();
    return created && fileExists;
}

bool ContainerManager::isContainerOpened() {
    return stateMachine_.is(State::Opened);
}

bool ContainerManager::canBeOpenedByPinCode() {
    QMutexLocker locker(&passwordMutex_);
    return !pinEncodedPassword_.isEmpty();
}

bool ContainerManager::canBeOpenedByBiometricKey() {
    QMutexLocker locker(&passwordMutex_);
    return !biometricEncodedPassword_.isEmpty();
}

qint64 ContainerManager::getContainerSize() {
    const QFileInfo info(containerPath_);
    return info.exists() ? info.size() : 0;
}

bool ContainerManager::isContainerPasswordValid(const QString& password) {
    return cryptoContainer_ && cryptoContainer_->isContainerPasswordValid(containerPath_, password);
}

bool ContainerManager::needRecreateContainer() {
    // A container that took its password and then proved damaged can no longer be used either.
    if (cryptoContainer_ && cryptoContainer_->isContainerDamaged()) {
        return true;
    }
    return platformContainerPath_ != containerPath_ && QFileInfo(platformContainerPath_).isFile();
}

bool ContainerManager::changePassword(const QString& oldPassword, const QString& newPassword) {
    // No container opens with an empty password, and the file system takes an empty new one
    // as "keep the old": refused here rather than reported as a change.
    if (newPassword.isEmpty()) {
        return false;
    }
    if (!cryptoContainer_ ||
        !cryptoContainer_->changeContainerPassword(containerPath_, oldPassword, newPassword)) {
        return false;
    }
    QMutexLocker locker(&passwordMutex_);
    keepPasswordAfterChange(newPassword);
    return true;
}

void ContainerManager::keepPasswordAfterChange(const QString& newPassword) {
    if (!pinEncodedPassword_.isEmpty()) {
        encodeContainerPasswordByPin(newPassword, serviceInfoModel_->pinCode());
    } else {
        password_ = newPassword;
    }
    // A biometric copy of the old password would open nothing, and its refused open would
    // wipe the PIN copy as well.
    if (!biometricEncodedPassword_.isEmpty()) {
        if (serviceInfoModel_->isBiometricKeyInstalled()) {
            encodeContainerPasswordByBiometricKey(newPassword,
                                                  serviceInfoModel_->getBiometricKey());
        } else {
            biometricEncodedPassword_.clear();
        }
    }
}

bool ContainerManager::clearContainerPath() {
    const QFileInfo info(containerPath_);
    if (!info.exists() && !info.isSymLink()) {
        return true;
    }
    if (info.isFile() && info.size() == 0) {
        return QFile::remove(containerPath_);
    }
    // Without the creation record the file may still be a container the user can open: keep it
    // under a free name beside the new one.
    QString aside = stringutils::nextSuitableNameForFile(containerPath_);
    while (QFileInfo::exists(aside) || QFileInfo(aside).isSymLink()) {
        aside = stringutils::nextSuitableNameForFile(aside);
    }
    if (!QFile::rename(containerPath_, aside)) {
        qCWarning(lcContainerManager)
            << objectName() << "createContainer: unable to move" << containerPath_ << "to" << aside;
        return false;
    }
    qCInfo(lcContainerManager) << objectName() << "createContainer: earlier file kept as" << aside;
    return true;
}

void ContainerManager::createContainer(
    const QString& password, qint64 initialSize,
    CoreApi::ContainerCreationResultDelegate resultDelegate,
    CoreApi::ContainerCreationProgressDelegate progressDelegate) {
    if (password.isEmpty()) {
        resultDelegate.callOnce(ContainerCreationResult::IncorrectPassword);
        return;
    }
    if (isContainerExists()) {
        resultDelegate.callOnce(ContainerCreationResult::AlreadyExist);
        return;
    }
    if (!clearContainerPath()) {
        resultDelegate.callOnce(ContainerCreationResult::UnknownError);
        return;
    }

    createResultDelegate_ = std::move(resultDelegate);
    createProgressDelegate_ = std::move(progressDelegate);

    auto* container = cryptoContainer_.get();
    track(connect(container, &CryptoContainerInterface::callbackCreateContainerResult, this,
                  &ContainerManager::onCreateContainerResult, Qt::UniqueConnection));
    track(connect(container, &CryptoContainerInterface::callbackContainerCreationProgressChanged,
                  this, &ContainerManager::onCreateContainerProgressResult, Qt::UniqueConnection));

    container->createContainer(containerPath_, password, static_cast<qulonglong>(initialSize));
}

void ContainerManager::onCreateContainerProgressResult(int progress) {
    createProgressDelegate_.callImpl(progress);
}

void ContainerManager::onCreateContainerResult(CoreApi::ContainerCreationResult result) {
    if (result == ContainerCreationResult::Success) {
        if (!settings_->setVariant(kContainerCreatedKey, true)) {
            qCCritical(lcContainerManager)
                << objectName() << "onCreateContainerResult: unable to record the creation";
        }
    }
    createResultDelegate_.callOnce(result);
    createProgressDelegate_.function = nullptr;
}

void ContainerManager::openContainer(const QString& password,
                                     CoreApi::OpenContainerResultDelegate delegate) {
    if (password.isEmpty()) {
        delegate.callOnce(OpenContainerResult::WrongPass);
        return;
    }

    const State current = stateMachine_.state();
    if (current == State::Opened || current == State::Opening) {
        qCDebug(lcContainerManager)
            << objectName() << "----------- Can't open: " << static_cast<int>(current);
        delegate.callOnce(current == State::Opened ? OpenContainerResult::AlreadyOpened
                                                   : OpenContainerResult::OpeningInProgress);
        return;
    }
    stateMachine_.exchange(State::Closed, State::Opening);

    // The container answers from inside openContainer, on this thread; the mutex is recursive
    // so that the result handler can take it again.
    QMutexLocker locker(&passwordMutex_);
    password_ = password;
    openResultDelegate_ = std::move(delegate);
    auto* container = cryptoContainer_.get();
    auto* model = serviceInfoModel_.get();
    track(connect(container, &CryptoContainerInterface::callbackOpenContainerResult, this,
                  &ContainerManager::onOpenContainerResult, Qt::UniqueConnection));
    track(connect(model, &ServiceInfoModelInterface::callbackPincodeChanged, this,
                  &ContainerManager::onPincodeChanged, Qt::UniqueConnection));
    track(connect(model, &ServiceInfoModelInterface::callbackBiometricKeyChanged, this,
                  &ContainerManager::onBiometricKeyChanged, Qt::UniqueConnection));
    container->openContainer(containerPath_, password);
}

void ContainerManager::openContainerByPinCode(const QString& pincode,
                                              CoreApi::OpenContainerResultDelegate delegate) {
    const QString password = decodeContainerPasswordByPin(pincode);
    openContainer(password, std::move(delegate));
}

void ContainerManager::openContainerByBiometricKey(const QString& data,
                                                   CoreApi::OpenContainerResultDelegate delegate) {
    const QString password = decodeContainerPasswordByBiometricKey(data);
    openContainer(password, std::move(delegate));
}

void ContainerManager::onOpenContainerResult(CoreApi::OpenContainerResult result) {
    if (result != OpenContainerResult::Ok) {
        QMutexLocker locker(&passwordMutex_);
        password_.clear();
        pinEncodedPassword_.clear();
        stateMachine_.exchange(State::Opening, State::Closed);
        openResultDelegate_.callOnce(result);
        return;
    }

    stateMachine_.exchange(State::Opening, State::Opened);
    if (stateDispatcher_) {
        stateDispatcher_->setContainerOpenState(true);
    }
    {
        QMutexLocker locker(&passwordMutex_);
        keepPasswordAfterOpen();
    }
    openResultDelegate_.callOnce(OpenContainerResult::Ok);
}

void ContainerManager::keepPasswordAfterOpen() {
    if (serviceInfoModel_->isPinInstalled()) {
        encodeContainerPasswordByPin(password_, serviceInfoModel_->pinCode());
        if (serviceInfoModel_->isBiometricKeyInstalled()) {
            encodeContainerPasswordByBiometricKey(password_, serviceInfoModel_->getBiometricKey());
        }
        password_.clear();
    } else {
        pinEncodedPassword_.clear();
        biometricEncodedPassword_.clear();
    }
}

void ContainerManager::onPincodeChanged(QString oldPin, QString newPin) {
    QMutexLocker locker(&passwordMutex_);
    if (oldPin.isEmpty() && !newPin.isEmpty()) {
        encodeContainerPasswordByPin(password_, serviceInfoModel_->pinCode());
        password_.clear();
    } else if (!oldPin.isEmpty() && !newPin.isEmpty() && !pinEncodedPassword_.isEmpty()) {
        encodeContainerPasswordByPin(decodeContainerPasswordByPin(oldPin), newPin);
    } else {
        pinEncodedPassword_.clear();
    }
}

void ContainerManager::onBiometricKeyChanged(QString pin, QString newKey) {
    QMutexLocker locker(&passwordMutex_);
    if (newKey.isEmpty()) {
        biometricEncodedPassword_.clear();
    } else if (!pin.isEmpty() && !pinEncodedPassword_.isEmpty()) {
        encodeContainerPasswordByBiometricKey(decodeContainerPasswordByPin(pin), newKey);
    } else {
        qCWarning(lcContainerManager) << objectName() << "BiometricKey set without pin!";
    }
}

void ContainerManager::encodeContainerPasswordByPin(const QString& password, const QString& pin) {
    const QByteArray wrapped = wrapContainerPassword(password, pin);
    QMutexLocker locker(&passwordMutex_);
    pinEncodedPassword_ = wrapped;
}

QString ContainerManager::decodeContainerPasswordByPin(const QString& pin) {
    QMutexLocker locker(&passwordMutex_);
    return unwrapContainerPassword(pinEncodedPassword_, pin);
}

void ContainerManager::encodeContainerPasswordByBiometricKey(const QString& password,
                                                             const QString& key) {
    const QByteArray wrapped = wrapContainerPassword(password, key);
    QMutexLocker locker(&passwordMutex_);
    biometricEncodedPassword_ = wrapped;
}

QString ContainerManager::decodeContainerPasswordByBiometricKey(const QString& key) {
    QMutexLocker locker(&passwordMutex_);
    return unwrapContainerPassword(biometricEncodedPassword_, key);
}

QByteArray ContainerManager::wrapContainerPassword(const QString& password, const QString& key) {
    QByteArray bytes = password.toUtf8();
    if (bytes.isEmpty()) {
        return {};
    }
    if (bytes.endsWith(kPadding)) {
        bytes.append('\0');
    }
    const int blocks = (bytes.size() + kBlockSize - 1) / kBlockSize;
    bytes.append(QByteArray(blocks * kBlockSize - bytes.size(), kPadding));
    applyKeystream(bytes, key);
    return bytes;
}

QString ContainerManager::unwrapContainerPassword(const QByteArray& wrapped, const QString& key) {
    if (wrapped.isEmpty() || wrapped.size() % kBlockSize != 0) {
        return {};
    }
    QByteArray bytes = wrapped;
    applyKeystream(bytes, key);
    // Only the padding goes: white space the password itself begins or ends with stays.
    int end = bytes.size();
    while (end > 0 && bytes.at(end - 1) == kPadding) {
        --end;
    }
    bytes.truncate(end);
    const int zero = bytes.indexOf('\0');
    if (zero >= 0) {
        bytes.truncate(zero);
    }
    return QString::fromUtf8(bytes);
}

}  // namespace CoreApi
