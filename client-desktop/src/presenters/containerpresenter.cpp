#include "presenters/containerpresenter.h"

#include <QFile>
#include <QLoggingCategory>

#include "client.h"

Q_LOGGING_CATEGORY(lcContainerPresenter, "app.containerPresenter")

namespace {

ContainerService* containerService() {
    return Client::self_ ? Client::self_->containerService() : nullptr;
}

}  // namespace

ContainerPresenter::ContainerPresenter(QObject* parent) : QObject(parent) {
    ContainerService* service = containerService();
    if (!service) {
        qCWarning(lcContainerPresenter) << Q_FUNC_INFO << "no container service";
        return;
    }
    connect(service, &ContainerService::keysExportError, this,
            &ContainerPresenter::keysExportError);
    connect(service, &ContainerService::keysExportSuccess, this,
            &ContainerPresenter::keysExportSuccess);
    connect(service, &ContainerService::keysImportError, this,
            &ContainerPresenter::keysImportError);
    connect(service, &ContainerService::keysImportSuccess, this,
            &ContainerPresenter::keysImportSuccess);

    service->checkPassword(ContainerService::defaultPassword(),
                           Delegate<QString, bool>(this, [this](QString password, bool valid) {
                               onDefaultPasswordChecked(password, valid);
                           }));
}

ContainerPresenter::~ContainerPresenter() = default;

void ContainerPresenter::onDefaultPasswordChecked(const QString& password, bool valid) {
    Q_UNUSED(password);
    setHasPassword(!valid);
    setReady();
}

void ContainerPresenter::setReady() {
    if (ready_) {
        qCWarning(lcContainerPresenter) << "setReady(): already ready";
        return;
    }
    ready_ = true;
    emit readyChanged();
}

void ContainerPresenter::setBusy(bool busy) {
    if (busy_ == busy) {
        qCWarning(lcContainerPresenter) << Q_FUNC_INFO << "busy is already" << busy;
        return;
    }
    busy_ = busy;
    emit busyChanged();
}

void ContainerPresenter::setHasPassword(bool hasPassword) {
    if (hasPassword_ == hasPassword) {
        return;
    }
    hasPassword_ = hasPassword;
    emit hasPasswordChanged();
}

void ContainerPresenter::changePassword(const QString& currentPassword,
                                        const QString& newPassword) {
    if (!ready_) {
        qCWarning(lcContainerPresenter) << Q_FUNC_INFO << "not ready!";
        return;
    }
    if (busy_) {
        qCWarning(lcContainerPresenter) << Q_FUNC_INFO << "unable to operate: busy";
        return;
    }
    // No container opens with an empty password: refused before the service is asked.
    if (newPassword.isEmpty()) {
        emit newPasswordInvalid();
        return;
    }
    ContainerService* service = containerService();
    if (!service) {
        qCWarning(lcContainerPresenter) << Q_FUNC_INFO << "no container service";
        return;
    }
    setBusy(true);
    service->changePassword(currentPassword, newPassword,
                            Delegate<bool>(this, [this, newPassword](bool changed) {
                                onPasswordChanged(newPassword, changed);
                            }));
}

void ContainerPresenter::onPasswordChanged(const QString& newPassword, bool changed) {
    if (changed) {
        setHasPassword(newPassword != ContainerService::defaultPassword());
        if (hasPassword_) {
            emit passwordSet();
        } else {
            emit passwordUnset();
        }
    } else {
        emit currentPasswordInvalid();
    }
    setBusy(false);
}

void ContainerPresenter::setPassword(const QString& newPassword) {
    if (!ready_) {
        qCWarning(lcContainerPresenter) << Q_FUNC_INFO << "not ready!";
        return;
    }
    // A set password is changed with changePassword, which needs the current one.
    if (hasPassword_) {
        emit currentPasswordInvalid();
        return;
    }
    if (newPassword.isEmpty()) {
        emit newPasswordInvalid();
        return;
    }
    changePassword(ContainerService::defaultPassword(), newPassword);
}

void ContainerPresenter::unsetPassword(const QString& currentPassword) {
    if (!hasPassword_) {
        emit passwordUnset();
        return;
    }
    changePassword(currentPassword, ContainerService::defaultPassword());
}

void ContainerPresenter::deleteContainer() {
    const std::shared_ptr<CoreService> coreService =
        Client::self_ ? Client::self_->coreService() : nullptr;
    if (!coreService) {
        qCWarning(lcContainerPresenter) << Q_FUNC_INFO << "no core service";
        return;
    }
    if (!deleting_) {
        deleting_ = true;
        // Only the answer to this presenter's own request is its to tell.
        auto* core = coreService.get();
        connect(core, &CoreService::containerDeleted, this, [this, core] {
            deleting_ = false;
            disconnect(core, nullptr, this, nullptr);
        });
        connect(core, &CoreService::containerDeleteFailed, this, [this, core] {
            deleting_ = false;
            disconnect(core, nullptr, this, nullptr);
            emit containerDeleteFailed();
        });
    }
    coreService->deleteContainer();
}

void ContainerPresenter::exportKeys(const QUrl& path, const QString& password) {
    if (ContainerService* service = containerService()) {
        service->exportKeys(path, password);
    }
}

void ContainerPresenter::importKeys(const QUrl& path, const QString& password) {
    QFile file(path.toLocalFile());
    if (!file.open(QIODevice::ReadOnly)) {
        emit keysImportError(tr("File error."));
        return;
    }
    const QByteArray data = file.readAll();
    if (ContainerService* service = containerService()) {
        service->importKeys(data, password);
    }
}
