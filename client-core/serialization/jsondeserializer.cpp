#include "jsondeserializer.h"

#include <rapidjson/document.h>

#include <QByteArray>
#include <QHash>
#include <climits>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "integerrange.h"

namespace Messenger {

struct JsonDeserializer::Private {
    // Objects with more members than this get an index on their first lookup, so that reading
    // a long list does not take time quadratic in its length.
    static constexpr rapidjson::SizeType kIndexedMembers = 32;
    using MemberIndex = QHash<QByteArray, const rapidjson::Value*>;

    // Memory-pool allocator with 64 KiB chunks: the tree is freed in one go, never node by node.
    rapidjson::Document document;
    std::vector<const rapidjson::Value*> groups;
    std::unordered_map<const rapidjson::Value*, MemberIndex> indexes;

    const rapidjson::Value& current() const {
        return groups.empty() ? static_cast<const rapidjson::Value&>(document) : *groups.back();
    }

    static QByteArray keyOf(const rapidjson::Value& name) {
        return QByteArray::fromRawData(name.GetString(), static_cast<int>(name.GetStringLength()));
    }

    // The first member of that exact name wins.
    const rapidjson::Value* find(const char* name) {
        const rapidjson::Value& group = current();
        if (!name || !group.IsObject()) {
            return nullptr;
        }
        const QByteArray key = QByteArray::fromRawData(name, static_cast<int>(std::strlen(name)));
        if (group.MemberCount() > kIndexedMembers) {
            auto it = indexes.find(&group);
            if (it == indexes.end()) {
                MemberIndex index;
                index.reserve(static_cast<int>(group.MemberCount()));
                for (auto m = group.MemberBegin(); m != group.MemberEnd(); ++m) {
                    const QByteArray memberKey = keyOf(m->name);
                    if (!index.contains(memberKey)) {
                        index.insert(memberKey, &m->value);
                    }
                }
                it = indexes.emplace(&group, std::move(index)).first;
            }
            return it->second.value(key, nullptr);
        }
        for (auto m = group.MemberBegin(); m != group.MemberEnd(); ++m) {
            if (keyOf(m->name) == key) {
                return &m->value;
            }
        }
        return nullptr;
    }
};

JsonDeserializer::JsonDeserializer() : DataDeserializer(DataSerializer::Json) {}

JsonDeserializer::~JsonDeserializer() = default;

bool JsonDeserializer::initialize(const unsigned char* data, unsigned long length) {
    error_ = false;
    if (d_) {
        return true;
    }
    d_ = std::make_unique<Private>();
    if (length > static_cast<unsigned long>(INT_MAX)) {
        error_ = true;
        return false;
    }
    // The text ends at its first NUL byte, as the copy ends with one.
    const QByteArray text =
        data ? QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(length))
             : QByteArray();
    // The iterative parser keeps its nesting on the heap: deeply nested input cannot exhaust
    // the thread's stack.
    d_->document.Parse<rapidjson::kParseIterativeFlag>(text.constData());
    if (d_->document.HasParseError() || !d_->document.IsObject()) {
        error_ = true;
        return false;
    }
    return true;
}

bool JsonDeserializer::isError() const {
    return error_;
}

bool JsonDeserializer::beginGroup(const char* name) {
    if (!d_ || !d_->document.IsObject()) {
        error_ = true;
        return false;
    }
    if (!name) {
        d_->groups.push_back(&d_->document);
        return true;
    }
    const rapidjson::Value* value = d_->find(name);
    if (!value || !value->IsObject()) {
        error_ = true;
        return false;
    }
    d_->groups.push_back(value);
    return true;
}

bool JsonDeserializer::endGroup() {
    if (!d_ || d_->groups.empty()) {
        error_ = true;
        return false;
    }
    d_->groups.pop_back();
    return true;
}

bool JsonDeserializer::deserializeNull(const char* name, bool* isNull) {
    const rapidjson::Value* value = d_ ? d_->find(name) : nullptr;
    if (!value) {
        error_ = true;
        return false;
    }
    *isNull = value->IsNull();
    return true;
}

bool JsonDeserializer::deserialize(const char* name, bool* result) {
    const rapidjson::Value* value = d_ ? d_->find(name) : nullptr;
    if (!value) {
        error_ = true;
        return false;
    }
    *result = value->IsTrue();
    return true;
}

// Only integer numbers are read as integers: a fraction, a number beyond 64 bits or any other
// kind of value fails the read.
template <typename T>
bool JsonDeserializer::readInteger(const char* name, T* result) {
    const rapidjson::Value* value = d_ ? d_->find(name) : nullptr;
    qint64 integer = 0;
    if (value && value->IsInt64()) {
        integer = value->GetInt64();
    } else if (value && value->IsUint64()) {
        integer = static_cast<qint64>(value->GetUint64());
    } else {
        error_ = true;
        return false;
    }
    if (!storeInteger(integer, result)) {
        error_ = true;
        return false;
    }
    return true;
}

bool JsonDeserializer::deserialize(const char* name, unsigned char* value) {
    return readInteger(name, value);
}

bool JsonDeserializer::deserialize(const char* name, signed char* value) {
    return readInteger(name, value);
}

bool JsonDeserializer::deserialize(const char* name, unsigned short* value) {
    return readInteger(name, value);
}

bool JsonDeserializer::deserialize(const char* name, short* value) {
    return readInteger(name, value);
}

bool JsonDeserializer::deserialize(const char* name, unsigned int* value) {
    return readInteger(name, value);
}

bool JsonDeserializer::deserialize(const char* name, int* value) {
    return readInteger(name, value);
}

bool JsonDeserializer::deserialize(const char* name, unsigned long* value) {
    return readInteger(name, value);
}

bool JsonDeserializer::deserialize(const char* name, long* value) {
    return readInteger(name, value);
}

bool JsonDeserializer::deserialize(const char* name, QByteArray* result) {
    const rapidjson::Value* value = d_ ? d_->find(name) : nullptr;
    if (!value || !value->IsString()) {
        error_ = true;
        return false;
    }
    *result = QByteArray(value->GetString(), static_cast<int>(value->GetStringLength()));
    return true;
}

}  // namespace Messenger
