#pragma once

#include <QBuffer>
#include <QDataStream>

#include "serialization/datadeserializer.h"

namespace Messenger {

// Reads the binary form of QDataStreamSerializer. Names are ignored: values must be asked for
// in the order they were written.
class QDataStreamDeserializer : public DataDeserializer {
public:
    QDataStreamDeserializer();
    ~QDataStreamDeserializer() override;

    // Copies the input. A failed status from an earlier input is kept.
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
    template <typename Wire, typename Value>
    bool read(Value* value);
    bool readMarker(quint8* marker);
    bool readable();
    bool ok() const;

    QBuffer buffer_;
    ::QDataStream stream_;
};

}  // namespace Messenger
