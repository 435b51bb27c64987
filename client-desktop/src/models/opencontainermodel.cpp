/*
 * Sends a typed password to the container service and shows the outcome as one error text.
 * openContainer empties the text and passes the service a delegate, which brings the result to
 * handleOpenContainerResult. Success leaves the text empty; other results become a translated
 * message. A container that cannot be written is reported at construction already, and again when
 * an attempt ends in the unknown error.
 */
#include "models/opencontainermodel.h"

#include <QLoggingCategory>

#include "client.h"

Q_LOGGING_CATEGORY(lcOpenContainerModel, "app.openContainerModel")

namespace {

// The texts of the results 1 to 4, translated when shown.
const char* const kResultTexts[] = {
    QT_TRANSLATE_NOOP("OpenContainerModel", "Container opening is already in progress"),
    QT_TRANSLATE_NOOP("OpenContainerModel", "The container is already opened"),
    QT_TRANSLATE_NOOP("OpenContainerModel", "Invalid container password"),
    QT_TRANSLATE_NOOP("OpenContainerModel", "Unknown container error"),
};

const char* const kReadOnlyText =
    QT_TRANSLATE_NOOP("OpenContainerModel", "The container is read-only: nothing can be saved");

// A container that refuses writes cannot be opened by any password: say so, not "wrong".
bool containerReadOnly() {
    // With no client or no service the container does not count as read-only, so that text is not
    // shown.
    const ContainerService* service = Client::self_ ? Client::self_->containerService() : nullptr;
    return service && !service->isContainerWritable();
}

}  // namespace

OpenContainerModel::OpenContainerModel(QObject* parent) : QObject(parent) {
    if (containerReadOnly()) {
        // Set directly, without the signal: nothing can be connected to an object still under
        // construction.
        errorMessage_ = tr(kReadOnlyText);
    }
}

OpenContainerModel::~OpenContainerModel() = default;

void OpenContainerModel::openContainer(QString password) {
    // Emptying the text first makes a repeated failure visible: setErrorMessage ignores an equal
    // text, so a second wrong password would otherwise emit no change.
    clearErrorMessage();
    ContainerService* service = Client::self_ ? Client::self_->containerService() : nullptr;
    if (!service) {
        qCWarning(lcOpenContainerModel)
            << "OpenContainerModel::openContainer: no container service";
        return;
    }
    // One line per attempt; never the password.
    qCInfo(lcOpenContainerModel) << "OpenContainerModel::openContainer: an attempt";
    service->openContainer(password, ContainerService::OpenResultDelegate(
                                         this, [this](CoreApi::OpenContainerResult result) {
                                             handleOpenContainerResult(result);
                                         }));
}

void OpenContainerModel::handleOpenContainerResult(const CoreApi::OpenContainerResult& result) {
    const int code = int(result);
    if (result == CoreApi::OpenContainerResult::Ok) {
        return;
    }
    // Comes before the table, whose texts would not tell the user that no password can help.
    if (result == CoreApi::OpenContainerResult::UnknownError && containerReadOnly()) {
        setErrorMessage(tr(kReadOnlyText));
        return;
    }
    // Codes start at 1 and the table at 0: code 3 takes entry 2, the invalid password. A code
    // outside 1 to 4 has no entry and is shown by its number.
    if (code >= 1 && code <= 4) {
        setErrorMessage(tr(kResultTexts[code - 1]));
        return;
    }
    setErrorMessage(tr("Unknown container opening result: %1").arg(code));
}

void OpenContainerModel::setErrorMessage(QString errorMessage) {
    if (errorMessage == errorMessage_) {
        return;
    }
    errorMessage_ = errorMessage;
    emit errorMessageChanged(errorMessage_);
}

void OpenContainerModel::clearErrorMessage() {
    setErrorMessage(QString());
}
