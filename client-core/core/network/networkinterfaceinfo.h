#pragma once

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>

namespace CoreApi {

// The platform's own numbering of network kinds; the core only groups and compares by it.
enum class NetworkBearerType : qint32 {};

// The platform's interface states; only Connected matters to the core.
enum class NetworkInterfaceState : qint32 {
    Disconnected = 0,
    Connected = 2,
};

inline uint qHash(NetworkBearerType type, uint seed = 0) noexcept {
    return ::qHash(qint32(type), seed);
}
inline uint qHash(NetworkInterfaceState state, uint seed = 0) noexcept {
    return ::qHash(qint32(state), seed);
}

// One network interface as the platform reports it.
struct NetworkInterfaceInfo {
    NetworkBearerType bearerType = NetworkBearerType(0);
    NetworkInterfaceState state = NetworkInterfaceState::Disconnected;
    bool isDefault = false;
    QString identifier;
    QString name;

    bool isConnected() const { return state == NetworkInterfaceState::Connected; }
    // Whether both records denote one interface; state and the default flag may differ.
    bool isSameInterface(const NetworkInterfaceInfo& other) const {
        return bearerType == other.bearerType && identifier == other.identifier &&
               name == other.name;
    }
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::NetworkInterfaceInfo)
