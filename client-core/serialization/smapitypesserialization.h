#pragma once

#include "serialization/serializeddata.h"
#include "smapi/types/metadataitem.h"
#include "smapi/types/uuid.h"

namespace Messenger {

// A Uuid is a group holding "t" and then "c", each unsigned 64-bit.
bool serialize_wrapper(DataSerializer* serializer, const char* name, const Uuid& uuid);
bool deserialize_wrapper(DataDeserializer* deserializer, const char* name, Uuid* uuid);

// A metadata item is a group holding "key", "mimeType" and "value", each a byte array.
bool serialize_wrapper(DataSerializer* serializer, const char* name, const MetaDataItem& item);
bool deserialize_wrapper(DataDeserializer* deserializer, const char* name, MetaDataItem* item);

}  // namespace Messenger
