#pragma once

#include <QByteArray>

namespace Messenger {

// Writer of one message in one encoding. A record opens and closes named groups and writes
// named values; the encoding decides whether the names reach the output.
class DataSerializer {
public:
    // The same Type serves the readers; -1 stands for "unknown" and is only ever a result.
    enum Type : int {
        QDataStream = 0,
        JsonStream = 1,
        Json = 2,
    };

    explicit DataSerializer(Type type) : type_(type) {}
    virtual ~DataSerializer();

    // Starts a new, empty output; call once before the first write.
    virtual bool initialize() = 0;
    virtual bool isError() const = 0;
    virtual unsigned long size() const = 0;
    // Valid until the next write, initialize or destruction.
    virtual const unsigned char* data() const = 0;

    // The null form of an absent optional value.
    virtual bool serializeNull(const char* name) = 0;
    virtual bool serialize(const char* name, bool value) = 0;
    virtual bool serialize(const char* name, unsigned char value) = 0;
    virtual bool serialize(const char* name, signed char value) = 0;
    virtual bool serialize(const char* name, unsigned short value) = 0;
    virtual bool serialize(const char* name, short value) = 0;
    virtual bool serialize(const char* name, unsigned int value) = 0;
    virtual bool serialize(const char* name, int value) = 0;
    virtual bool serialize(const char* name, unsigned long value) = 0;
    virtual bool serialize(const char* name, long value) = 0;
    virtual bool serialize(const char* name, const QByteArray& value) = 0;
    // Read back as a byte array.
    virtual bool serialize(const char* name, const unsigned char* data, int length) = 0;
    // A null name opens the outermost group of a message.
    virtual bool beginGroup(const char* name) = 0;
    virtual bool endGroup() = 0;
    // Announces a present optional value; the value follows with serialize.
    virtual bool serializeNotNullMarker() = 0;

    Type type() const { return type_; }

    static Type typeFromString(const char* name);
    // An empty byte array for an unknown Type.
    static const QByteArray& mimeType(Type type);
    // Exact, case-sensitive match: a content type with parameters is not recognised.
    static Type typeFromMIME(const QByteArray& mime);
    // Owned by the caller; null for an unknown Type.
    static DataSerializer* create(Type type);

private:
    const Type type_;
};

}  // namespace Messenger
