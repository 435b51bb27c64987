#include "error.h"

#include <limits>

#include "serialization/datadeserializer.h"
#include "serialization/dataserializer.h"

namespace Messenger {

Error::Error(Category category, int code, const QByteArray& string)
    : category_(category), code_(code), string_(string) {}

Error::~Error() = default;

void Error::setDebugInformation(const QByteArray& debugInformation) {
    debugInformation_ = debugInformation;
}

QByteArray Error::errorString() const {
    QByteArray text("Error: ");
    text += QByteArray::number(code_);
    text += " [";
    text += categoryName(category_);
    text += "]:  ";
    text += string_;
    return text;
}

const char* Error::categoryName(Category category) {
    switch (category) {
        case Common:
            return "Common";
        case Network:
            return "Network";
        case Database:
            return "Database";
        case DatabaseBrokerService:
            return "DatabaseBrokerService";
        case SMAPIService:
            return "SMAPIService";
        case SMAPIClient:
            return "SMAPIClient";
        case HTTPError:
            return "HTTPError";
    }
    return "Unknown category";
}

namespace CommonError {
const Error Success;
const Error WrongUsage(Error::Common, 1401, "Wrong usage");
const Error SerializeError(Error::Common, 1402, "Serialize error");
const Error NotFound(Error::Common, 1403, "Not found");
const Error Timeout(Error::Common, 1404, "Timeout");
const Error InvalidParameter(Error::Common, 1405, "Invalid parameter");
const Error LegacyError(Error::Common, 1406, "Legacy error");
}  // namespace CommonError

const DatabaseError DatabaseError::StmtError(Error::Database, 10000, "Unable to create stmt");

const DatabaseBrokerError DatabaseBrokerError::WrongCommandId(Error::DatabaseBrokerService, 2402,
                                                              "Wrong command id");
const DatabaseBrokerError DatabaseBrokerError::UnavailableComponent(Error::DatabaseBrokerService,
                                                                    2402, "Unavailable component");
const DatabaseBrokerError DatabaseBrokerError::NoFreeTokens(Error::DatabaseBrokerService, 2403,
                                                            "No free tokens");
const DatabaseBrokerError DatabaseBrokerError::InvalidCryptoSession(Error::DatabaseBrokerService, 1,
                                                                    "Invalid crypto session");
const DatabaseBrokerError DatabaseBrokerError::AccessDenied(Error::DatabaseBrokerService, 2404,
                                                            "Access denied");

const HttpError HttpError::Ok(Error::HTTPError, 200, "OK");
const HttpError HttpError::Created(Error::HTTPError, 201, "Created");
const HttpError HttpError::NonAuthoritativeInformation(Error::HTTPError, 203,
                                                       "Non-Authoritative Information");
const HttpError HttpError::BadRequest(Error::HTTPError, 400, "Bad request");
const HttpError HttpError::Unauthorized(Error::HTTPError, 401, "Unauthorized");
const HttpError HttpError::Forbidden(Error::HTTPError, 403, "Forbidden");
const HttpError HttpError::NotFound(Error::HTTPError, 404, "Not found");
const HttpError HttpError::PayloadTooLarge(Error::HTTPError, 413, "Payload too large");
const HttpError HttpError::UnsupportedMediaType(Error::HTTPError, 415, "Unsupported media type");
const HttpError HttpError::AuthenticationTimeout(Error::HTTPError, 419, "Authentication timeout");
const HttpError HttpError::RetryWith(Error::HTTPError, 449, "Retry with");
const HttpError HttpError::InternalServerError(Error::HTTPError, 500, "Internal server error");
const HttpError HttpError::ServiceUnavailable(Error::HTTPError, 503, "Service unavailable");
const HttpError HttpError::GatewayTimeout(Error::HTTPError, 504, "Gateway timeout");

namespace smapi {
namespace client {
const SMAPIClientError SMAPIClientError::Cancelled(Error::SMAPIClient, 1, "Cancelled");
const SMAPIClientError SMAPIClientError::NetworkError(Error::SMAPIClient, 401, "Network error");
const SMAPIClientError SMAPIClientError::RequestTimeout(Error::SMAPIClient, 401, "Request timeout");
}  // namespace client
}  // namespace smapi

bool serialize_wrapper(DataSerializer* serializer, const char* name, const Error& error) {
    return serializer->beginGroup(name) &&
           serializer->serialize("category", static_cast<unsigned int>(error.category())) &&
           serializer->serialize("code", static_cast<unsigned int>(error.code())) &&
           serializer->serialize("string", error.string()) && serializer->endGroup();
}

namespace {

// The code goes out as the unsigned 32 bits of the signed value, so a negative code reaches a
// JSON reader as a number above INT_MAX; both forms are taken. The binary encoding has the
// same four bytes either way.
bool readCode(DataDeserializer* deserializer, int* code) {
    if (deserializer->type() == DataSerializer::QDataStream) {
        return deserializer->deserialize("code", code);
    }
    long wide = 0;
    if (!deserializer->deserialize("code", &wide)) {
        return false;
    }
    if (wide < std::numeric_limits<int>::min() ||
        wide > static_cast<long>(std::numeric_limits<unsigned int>::max())) {
        return false;
    }
    *code = static_cast<int>(static_cast<unsigned int>(wide));
    return true;
}

}  // namespace

bool deserialize_wrapper(DataDeserializer* deserializer, const char* name, Error* error) {
    if (!deserializer->beginGroup(name)) {
        return false;
    }
    unsigned int category = 0;
    if (!deserializer->deserialize("category", &category)) {
        return false;
    }
    int code = 0;
    if (!readCode(deserializer, &code)) {
        return false;
    }
    QByteArray string;
    // A missing text does not fail the error by itself.
    deserializer->deserialize("string", &string);
    const QByteArray debugInformation = error->debugInformation();
    *error = Error(static_cast<Error::Category>(category), code, string);
    error->setDebugInformation(debugInformation);
    return deserializer->endGroup();
}

}  // namespace Messenger
