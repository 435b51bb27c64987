#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

// One device authorised on the account, as the device screens list it. A copied value; its
// operating system enumeration reaches QML through the gadget.
class Device {
    Q_GADGET
public:
    enum class Os : int {
        Unknown = 0,
        Linux = 1,
        Windows = 2,
        Android = 3,
        Mac = 4,
        Ios = 5,
        // The number of values, no system.
        Count = 6,
    };
    Q_ENUM(Os)

    // Note the order: the name comes before the system.
    Device(qint64 id = 0, QString ip = {}, QString name = {}, Os os = Os::Unknown,
           QDateTime registered = {});

    qint64 getId() const { return id_; }
    void setId(qint64 id) { id_ = id; }
    QString getIp() const { return ip_; }
    void setIp(const QString& ip) { ip_ = ip; }
    // Stored as given: a value outside the list is kept (the screens show it as Unknown).
    Os getOs() const { return os_; }
    void setOs(Os os) { os_ = os; }
    QString getName() const { return name_; }
    void setName(const QString& name) { name_ = name; }
    QDateTime getRegistered() const { return registered_; }
    void setRegistered(const QDateTime& registered) { registered_ = registered; }

    bool operator==(const Device& other) const;
    bool operator!=(const Device& other) const { return !(*this == other); }

    // The meta-types Device and QList<Device>, for queued signals and variants.
    static void registerMetaTypes();

private:
    qint64 id_ = 0;
    QString ip_;
    Os os_ = Os::Unknown;
    QString name_;
    QDateTime registered_;
};

Q_DECLARE_METATYPE(Device)
Q_DECLARE_METATYPE(QList<Device>)
