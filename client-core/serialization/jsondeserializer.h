#pragma once

#include <memory>

#include "serialization/datadeserializer.h"

namespace Messenger {

// Parses the whole input into a JSON tree and looks each value up by name in the current
// group, so members may stand in any order and unknown members are ignored.
class JsonDeserializer : public DataDeserializer {
public:
    JsonDeserializer();
    ~JsonDeserializer() override;

    // Only the first call parses; later calls keep the first document.
    bool initialize(const unsigned char* data, unsigned long length) override;
    bool isError() const override;

    bool deserializeNull(const char* name, bool* isNull) override;
    bool deserialize(const char* name, bool* value) override;
    bool deserialize(const char* name, unsigned char* value) override;
    bool deserialize(const char* name, signed char* value) override;
    bool deserialize(const char* name, unsigned short* value) override;
    bool deserialize(const char* name, short* value) override;
    bool deserialize(const char* name, unsigned int* value) override;
    bool deserialize(const char* name, int* value) override;
    bool deserialize(const char* name, unsigned long* value) override;
    bool deserialize(const char* name, long* value) override;
    bool deserialize(const char* name, QByteArray* value) override;
    bool beginGroup(const char* name) override;
    bool endGroup() override;

private:
    struct Private;
    template <typename T>
    bool readInteger(const char* name, T* value);

    std::unique_ptr<Private> d_;
    bool error_ = false;
};

}  // namespace Messenger
