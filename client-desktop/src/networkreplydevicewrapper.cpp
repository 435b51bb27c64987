#include "networkreplydevicewrapper.h"

#include <QMetaMethod>

#include "core/utils/tsanannotations.h"

NetworkReplyDeviceWrapper::NetworkReplyDeviceWrapper(QObject* parent) : QNetworkReply(parent) {}

NetworkReplyDeviceWrapper::~NetworkReplyDeviceWrapper() {
    // Qt Quick's image reader makes a reply on its own thread and connects it to an object of the
    // GUI thread; when that object goes first, the GUI thread calls this reply's virtual
    // functions while disconnecting from it, under Qt's locks of both objects. Left to QObject's
    // destructor, the disconnect here would come after the base destructors had already
    // rewritten this object's virtual table under that call. Done first, it waits for such a
    // call to end; destroyed() still reaches its receivers.
    const QMetaObject* meta = metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal && method.name() != "destroyed") {
            QObject::disconnect(this, method, nullptr, QMetaMethod());
        }
    }
    // Everything another thread did with this reply while disconnecting from it (released in
    // disconnectNotify) comes before its memory is freed.
    nuvaro::tsan::acquire(this);
}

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

void NetworkReplyDeviceWrapper::disconnectNotify(const QMetaMethod& signal) {
    // Called on the receiver's thread too, after it read this reply; Qt's locks order that read
    // before the destructor's disconnect, out of the sanitizer's sight.
    nuvaro::tsan::release(this);
    QNetworkReply::disconnectNotify(signal);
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
