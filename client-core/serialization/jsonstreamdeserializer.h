#pragma once

#include <memory>

#include "serialization/datadeserializer.h"

namespace Messenger {

// Reads JSON forward only: each read walks on to the next member of its name, wherever it
// stands ahead, so values must be read in the order the writer put them. The input is not
// copied and must outlive the reading.
class JsonStreamDeserializer : public DataDeserializer {
public:
    JsonStreamDeserializer();
    ~JsonStreamDeserializer() override;

    // Starts over on the given bytes; always true (an empty input fails at the first read).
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
    // Reads the closing event when no error is pending; reports true in every case, so a group
    // that holds members unknown to this reader does not fail the record.
    bool endGroup() override;
    void usePreviousValue() override;

private:
    struct Private;
    bool step();
    bool checkValue(int kind);
    bool readValue(int kind);
    bool gotoKey(const char* name);
    bool takeValue(const char* name, int kind);
    template <typename T>
    bool readInteger(const char* name, T* value);

    std::unique_ptr<Private> d_;
    bool error_ = false;
    bool reuse_ = false;
};

}  // namespace Messenger
