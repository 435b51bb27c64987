#pragma once

#include <memory>

#include "serialization/dataserializer.h"

namespace Messenger {

// Compact JSON: a group is an object, every value a member under its name, an absent optional
// is null. Byte arrays are written as strings of their raw bytes (not necessarily UTF-8).
class JsonSerializer : public DataSerializer {
public:
    JsonSerializer();
    ~JsonSerializer() override;

    bool initialize() override;
    bool isError() const override;
    unsigned long size() const override;
    // A NUL byte follows the output in memory and is not counted by size().
    const unsigned char* data() const override;

    bool serializeNull(const char* name) override;
    bool serialize(const char* name, bool value) override;
    bool serialize(const char* name, unsigned char value) override;
    bool serialize(const char* name, signed char value) override;
    bool serialize(const char* name, unsigned short value) override;
    bool serialize(const char* name, short value) override;
    bool serialize(const char* name, unsigned int value) override;
    bool serialize(const char* name, int value) override;
    bool serialize(const char* name, unsigned long value) override;
    bool serialize(const char* name, long value) override;
    bool serialize(const char* name, const QByteArray& value) override;
    bool serialize(const char* name, const unsigned char* data, int length) override;
    bool beginGroup(const char* name) override;
    bool endGroup() override;
    // Writes nothing: a present optional is its plain member.
    bool serializeNotNullMarker() override;

protected:
    // The JSON stream encoding writes the very same text under its own Type.
    explicit JsonSerializer(Type type);

private:
    struct Private;
    bool writeKey(const char* name);

    std::unique_ptr<Private> d_;
    bool error_ = false;
};

}  // namespace Messenger
