#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include "entries/device.h"
#include "int64.h"

// The device this program runs on, for the devices dialog, and the removal of other devices.
// Fills itself on first read: the id when first read, the record from the first device list
// asked for; later lists, whoever asked, keep it fresh. GUI thread only.
class DevicePresenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(Int64 id READ id NOTIFY idChanged)
    Q_PROPERTY(QString ip READ ip NOTIFY ipChanged)
    Q_PROPERTY(int os READ os NOTIFY osChanged)
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
    Q_PROPERTY(QDateTime registered READ registered NOTIFY registeredChanged)
public:
    explicit DevicePresenter(QObject* parent = nullptr);
    ~DevicePresenter() override;

    Int64 id();
    QString ip();
    int os();
    QString name();
    QDateTime registered();

signals:
    void idChanged();
    void ipChanged();
    void osChanged();
    void nameChanged();
    void registeredChanged();
    void deviceRemoved(Int64 id);
    void deviceRemovedError(QString error);

public slots:
    void removeDevice(Int64 id);

private slots:
    void onDeviceList(QList<Device> devices);

private:
    void setId(qlonglong id);
    // Asks for the device list once, while the record is still empty.
    void requestDeviceOnce(bool fieldEmpty);

    qint64 id_;
    Device device_;
    bool listRequested_ = false;
};
