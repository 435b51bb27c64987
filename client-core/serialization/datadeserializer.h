#pragma once

#include "serialization/dataserializer.h"

class QByteArray;

namespace Messenger {

// Reader of one message in one encoding.
class DataDeserializer {
public:
    using Type = DataSerializer::Type;

    explicit DataDeserializer(Type type) : type_(type) {}
    virtual ~DataDeserializer();

    virtual bool initialize(const unsigned char* data, unsigned long length) = 0;
    virtual bool isError() const = 0;

    // isNull becomes true when the optional value under name is absent, false when present.
    virtual bool deserializeNull(const char* name, bool* isNull) = 0;
    virtual bool deserialize(const char* name, bool* value) = 0;
    virtual bool deserialize(const char* name, unsigned char* value) = 0;
    virtual bool deserialize(const char* name, signed char* value) = 0;
    virtual bool deserialize(const char* name, unsigned short* value) = 0;
    virtual bool deserialize(const char* name, short* value) = 0;
    virtual bool deserialize(const char* name, unsigned int* value) = 0;
    virtual bool deserialize(const char* name, int* value) = 0;
    virtual bool deserialize(const char* name, unsigned long* value) = 0;
    virtual bool deserialize(const char* name, long* value) = 0;
    virtual bool deserialize(const char* name, QByteArray* value) = 0;
    // A null name enters the outermost group.
    virtual bool beginGroup(const char* name);
    virtual bool endGroup();
    // The next read takes the value whose presence deserializeNull has just reported.
    virtual void usePreviousValue();

    Type type() const { return type_; }

    // Owned by the caller; null for an unknown Type.
    static DataDeserializer* create(Type type);

private:
    const Type type_;
};

}  // namespace Messenger
