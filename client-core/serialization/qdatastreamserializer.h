#pragma once

#include <QByteArray>
#include <QDataStream>

#include "serialization/dataserializer.h"

namespace Messenger {

// Compact binary form in QDataStream format 7, big-endian, without names: one-byte markers
// for groups (0x7B, 0x7D) and optional values (0x1E absent, 0x1C present).
class QDataStreamSerializer : public DataSerializer {
public:
    QDataStreamSerializer();
    ~QDataStreamSerializer() override;

    // Returns to the start without discarding bytes: one writer serves one message.
    bool initialize() override;
    bool isError() const override;
    unsigned long size() const override;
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
    bool serializeNotNullMarker() override;

private:
    bool writeMarker(quint8 marker);
    bool ok() const;

    QByteArray output_;
    ::QDataStream stream_;
};

}  // namespace Messenger
