#include "datadeserializer.h"

#include "jsondeserializer.h"
#include "jsonstreamdeserializer.h"
#include "qdatastreamdeserializer.h"

namespace Messenger {

DataDeserializer::~DataDeserializer() = default;

bool DataDeserializer::beginGroup(const char*) {
    return true;
}

bool DataDeserializer::endGroup() {
    return true;
}

void DataDeserializer::usePreviousValue() {}

DataDeserializer* DataDeserializer::create(Type type) {
    switch (type) {
        case DataSerializer::QDataStream:
            return new QDataStreamDeserializer;
        case DataSerializer::JsonStream:
            return new JsonStreamDeserializer;
        case DataSerializer::Json:
            return new JsonDeserializer;
    }
    return nullptr;
}

}  // namespace Messenger
