#include "stringpair.h"

#include "serialization/datadeserializer.h"
#include "serialization/dataserializer.h"

namespace Messenger {

bool serialize_wrapper(DataSerializer* serializer, const char* name, const StringPair& pair) {
    return serializer->beginGroup(name) && serializer->serialize("name", pair.name) &&
           serializer->serialize("value", pair.value) && serializer->endGroup();
}

bool deserialize_wrapper(DataDeserializer* deserializer, const char* name, StringPair* pair) {
    return deserializer->beginGroup(name) && deserializer->deserialize("name", &pair->name) &&
           deserializer->deserialize("value", &pair->value) && deserializer->endGroup();
}

}  // namespace Messenger
