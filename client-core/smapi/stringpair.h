#pragma once

#include <QByteArray>

namespace Messenger {

class DataSerializer;
class DataDeserializer;

// A name and a value, such as an HTTP header that the service hands out.
struct StringPair {
    QByteArray name;
    QByteArray value;
};

inline bool operator==(const StringPair& a, const StringPair& b) {
    return a.name == b.name && a.value == b.value;
}
inline bool operator!=(const StringPair& a, const StringPair& b) {
    return !(a == b);
}

// A group holding "name" and then "value".
bool serialize_wrapper(DataSerializer* serializer, const char* name, const StringPair& pair);
bool deserialize_wrapper(DataDeserializer* deserializer, const char* name, StringPair* pair);

}  // namespace Messenger
