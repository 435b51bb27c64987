#pragma once

#include <QNetworkReply>

// A network reply that answers from a device of its own (a buffer made in memory) instead of
// the network. The device becomes the reply's child.
class NetworkReplyDeviceWrapper : public QNetworkReply {
    Q_OBJECT
public:
    explicit NetworkReplyDeviceWrapper(QObject* parent = nullptr);
    ~NetworkReplyDeviceWrapper() override;

    // Opens the reply on the device; receivers see it finish after returning to the event loop.
    void setDevice(QIODevice* device);
    // Ends the reply with an error and without data, also after returning to the event loop.
    void fail(NetworkError code, const QString& text);

    using QNetworkReply::setOperation;
    using QNetworkReply::setRequest;
    using QNetworkReply::setUrl;

    bool isSequential() const override;
    qint64 size() const override;
    qint64 bytesAvailable() const override;
    bool canReadLine() const override;
    bool seek(qint64 pos) override;
    void close() override;

public slots:
    void abort() override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    void disconnectNotify(const QMetaMethod& signal) override;

private:
    QIODevice* device_ = nullptr;
};
