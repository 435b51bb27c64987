#pragma once

#include <QByteArray>

namespace Messenger {

// One typed key-value entry describing an attached file.
struct MetaDataItem {
    QByteArray key;
    QByteArray mimeType;
    QByteArray value;
};

inline bool operator==(const MetaDataItem& a, const MetaDataItem& b) {
    return a.key == b.key && a.mimeType == b.mimeType && a.value == b.value;
}
inline bool operator!=(const MetaDataItem& a, const MetaDataItem& b) {
    return !(a == b);
}

}  // namespace Messenger
