#pragma once

#include <rapidjson/document.h>

#include <QByteArray>
#include <QList>
#include <QtGlobal>
#include <memory>

namespace nuvaro {
namespace standin {

// The message service's JSON bodies, written key by key in the order the records define.
// Byte strings travel as JSON strings of their raw bytes; an absent optional is null; a list is
// an object holding "count" and the items under "0", "1", ...
class WireWriter {
public:
    WireWriter();
    ~WireWriter();

    // A null key opens the outermost object.
    void beginObject(const char* key = nullptr);
    void endObject();
    void null(const char* key);
    void boolean(const char* key, bool value);
    void int32(const char* key, qint32 value);
    void uint32(const char* key, quint32 value);
    void int64(const char* key, qint64 value);
    void uint64(const char* key, quint64 value);
    void bytes(const char* key, const QByteArray& value);
    // "category" and "code" as unsigned 32-bit numbers (the code's bits), then "string".
    void error(const char* key, quint32 category, qint32 code, const QByteArray& string);
    void uuid(const char* key, quint64 t, quint64 c);
    // Opens a list object and writes its "count"; the caller writes the items keyed "0", "1"...
    void beginList(const char* key, int count);

    QByteArray text() const;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

// Lookups in a parsed body. Each returns false when the member is missing or of another type;
// the optional forms also take null as "absent" and then leave *present false.
namespace wire {

// Deepest nesting of arrays and objects a body may have; the service's records need a few.
constexpr int kMaxNesting = 64;
// Parses bytes into document; false for text that is no JSON or nests deeper than kMaxNesting,
// refused before the parser sees it.
bool parse(const QByteArray& bytes, rapidjson::Document* document);

const rapidjson::Value* member(const rapidjson::Value& object, const char* key);
bool readInt64(const rapidjson::Value& object, const char* key, qint64* value);
bool readUint64(const rapidjson::Value& object, const char* key, quint64* value);
bool readUint32(const rapidjson::Value& object, const char* key, quint32* value);
bool readBool(const rapidjson::Value& object, const char* key, bool* value);
bool readBytes(const rapidjson::Value& object, const char* key, QByteArray* value);
bool readOptionalInt64(const rapidjson::Value& object, const char* key, bool* present,
                       qint64* value);
bool readOptionalBytes(const rapidjson::Value& object, const char* key, bool* present,
                       QByteArray* value);
// The items of a list object ("count" and "0".."count-1"), each an object or a string.
bool readList(const rapidjson::Value& object, const char* key,
              QList<const rapidjson::Value*>* items);
bool readListItems(const rapidjson::Value& list, QList<const rapidjson::Value*>* items);
bool readUuid(const rapidjson::Value& object, const char* key, quint64* t, quint64* c);

}  // namespace wire
}  // namespace standin
}  // namespace nuvaro
