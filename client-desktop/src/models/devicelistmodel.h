#pragma once

#include <QAbstractListModel>
#include <QList>

#include "entries/device.h"

// The other devices signed in to the account. The device this program runs on is left out:
// the dialog shows it apart. Follows every answer of the device service, whoever asked.
// GUI thread only.
class DeviceListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum class Role : int {
        Invalid = Qt::UserRole + 1,
        Id,
        Ip,
        Os,
        Name,
        Registered,
        RoleCount,
    };
    Q_ENUM(Role)

    explicit DeviceListModel(QObject* parent = nullptr);
    ~DeviceListModel() override;

    int count() const { return devices_.size(); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    static Role intToRole(int value);
    static int roleToInt(Role role) { return int(role); }

signals:
    void countChanged();

private slots:
    void onLoadDevices(QList<Device> devices);
    void onDeviceRemoved(qlonglong id);
    void onCurrentDeviceId(qlonglong id);

private:
    void makeConnections();
    void initModel();

    QList<Device> devices_;
    qint64 currentDeviceId_;
};
