#pragma once

#include "serialization/jsonserializer.h"

namespace Messenger {

// Writes byte for byte what JsonSerializer writes; only the Type differs.
class JsonStreamSerializer : public JsonSerializer {
public:
    JsonStreamSerializer() : JsonSerializer(JsonStream) {}
};

}  // namespace Messenger
