#include "smapitypesserialization.h"

namespace Messenger {

bool serialize_wrapper(DataSerializer* serializer, const char* name, const Uuid& uuid) {
    return serializer->beginGroup(name) &&
           serializer->serialize("t", static_cast<unsigned long>(uuid.t)) &&
           serializer->serialize("c", static_cast<unsigned long>(uuid.c)) && serializer->endGroup();
}

bool deserialize_wrapper(DataDeserializer* deserializer, const char* name, Uuid* uuid) {
    if (!deserializer->beginGroup(name)) {
        return false;
    }
    unsigned long word = 0;
    if (!deserializer->deserialize("t", &word)) {
        return false;
    }
    uuid->t = word;
    if (!deserializer->deserialize("c", &word)) {
        return false;
    }
    uuid->c = word;
    return deserializer->endGroup();
}

bool serialize_wrapper(DataSerializer* serializer, const char* name, const MetaDataItem& item) {
    return serializer->beginGroup(name) && serializer->serialize("key", item.key) &&
           serializer->serialize("mimeType", item.mimeType) &&
           serializer->serialize("value", item.value) && serializer->endGroup();
}

bool deserialize_wrapper(DataDeserializer* deserializer, const char* name, MetaDataItem* item) {
    return deserializer->beginGroup(name) && deserializer->deserialize("key", &item->key) &&
           deserializer->deserialize("mimeType", &item->mimeType) &&
           deserializer->deserialize("value", &item->value) && deserializer->endGroup();
}

}  // namespace Messenger
