#include "networkreplydevicewrapper.h"

NetworkReplyDeviceWrapper::NetworkReplyDeviceWrapper(QObject* parent) : QNetworkReply(parent) {}

void NetworkReplyDeviceWrapper::setDevice(QIODevice* device) {
    device_ = device;
    device_->setParent(this);
    QIODevice::open(QIODevice::ReadOnly);
    setFinished(true);
    QMetaObject::invokeMethod(this, &QNetworkReply::finished, Qt::QueuedConnection);
}

void NetworkReplyDeviceWrapper::fail(NetworkError code, const QString& text) {
    setError(code, text);
    setFinished(true);
    // The image loader of QML waits for finished: without it an image would load for ever.
    QMetaObject::invokeMethod(
        this, [this, code] { emit errorOccurred(code); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, &QNetworkReply::finished, Qt::QueuedConnection);
}

bool NetworkReplyDeviceWrapper::isSequential() const {
    return device_ ? device_->isSequential() : true;
}

qint64 NetworkReplyDeviceWrapper::size() const {
    return device_ ? device_->size() : -1;
}

qint64 NetworkReplyDeviceWrapper::bytesAvailable() const {
    if (!device_) {
        return QNetworkReply::bytesAvailable();
    }
    // For a device with positions the base already answers what is left from the reply's
    // position, its own buffer included.
    if (!isSequential()) {
        return QNetworkReply::bytesAvailable();
    }
    return QNetworkReply::bytesAvailable() + device_->bytesAvailable();
}

bool NetworkReplyDeviceWrapper::canReadLine() const {
    if (!device_) {
        return QNetworkReply::canReadLine();
    }
    return QNetworkReply::canReadLine() || device_->canReadLine();
}

bool NetworkReplyDeviceWrapper::seek(qint64 pos) {
    if (!device_) {
        return false;
    }
    QNetworkReply::seek(pos);
    return device_->seek(pos);
}

void NetworkReplyDeviceWrapper::close() {
    QNetworkReply::close();
    if (device_) {
        device_->close();
        delete device_;
        device_ = nullptr;
    }
}

void NetworkReplyDeviceWrapper::abort() {
    close();
}

qint64 NetworkReplyDeviceWrapper::readData(char* data, qint64 maxSize) {
    if (!device_) {
        return -1;
    }
    if (maxSize == 0) {
        return 0;
    }
    return device_->read(data, maxSize);
}
