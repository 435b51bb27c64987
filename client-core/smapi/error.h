#pragma once

#include <QByteArray>
#include <QMetaType>

namespace Messenger {

class DataSerializer;
class DataDeserializer;

// The outcome of a service API request and the `result` of every reply record: a category, a
// code within it, a short text and, never serialized, extra data for diagnosis.
class Error {
public:
    enum Category : quint32 {
        Common = 0,
        Network = 1,
        Database = 2,
        DatabaseBrokerService = 3,
        SMAPIService = 4,
        SMAPIClient = 5,
        HTTPError = 6,
    };

    // Category 0, code 0: success.
    Error() = default;
    Error(Category category, int code, const QByteArray& string);
    virtual ~Error();
    Error(const Error&) = default;
    Error& operator=(const Error&) = default;

    Category category() const { return category_; }
    int code() const { return code_; }
    const QByteArray& string() const { return string_; }
    const QByteArray& debugInformation() const { return debugInformation_; }
    void setDebugInformation(const QByteArray& debugInformation);

    // "Error: <code> [<category name>]:  <string>", with two blanks before the string.
    QByteArray errorString() const;

    static const char* categoryName(Category category);

private:
    Category category_ = Common;
    int code_ = 0;
    QByteArray string_;
    QByteArray debugInformation_;
};

// The same condition: category and code; the texts take no part.
inline bool operator==(const Error& a, const Error& b) {
    return a.category() == b.category() && a.code() == b.code();
}
inline bool operator!=(const Error& a, const Error& b) {
    return !(a == b);
}

namespace CommonError {
extern const Error Success;
extern const Error WrongUsage;
extern const Error SerializeError;
extern const Error NotFound;
extern const Error Timeout;
extern const Error InvalidParameter;
extern const Error LegacyError;
}  // namespace CommonError

class DatabaseError : public Error {
public:
    using Error::Error;
    static const DatabaseError StmtError;
};

class DatabaseBrokerError : public Error {
public:
    using Error::Error;
    // Both carry code 2402: one condition.
    static const DatabaseBrokerError WrongCommandId;
    static const DatabaseBrokerError UnavailableComponent;
    static const DatabaseBrokerError NoFreeTokens;
    static const DatabaseBrokerError InvalidCryptoSession;
    static const DatabaseBrokerError AccessDenied;
};

class HttpError : public Error {
public:
    using Error::Error;
    static const HttpError Ok;
    static const HttpError Created;
    static const HttpError NonAuthoritativeInformation;
    static const HttpError BadRequest;
    static const HttpError Unauthorized;
    static const HttpError Forbidden;
    static const HttpError NotFound;
    static const HttpError PayloadTooLarge;
    static const HttpError UnsupportedMediaType;
    static const HttpError AuthenticationTimeout;
    static const HttpError RetryWith;
    static const HttpError InternalServerError;
    static const HttpError ServiceUnavailable;
    static const HttpError GatewayTimeout;
};

namespace smapi {
namespace client {

class SMAPIClientError : public Error {
public:
    using Error::Error;
    static const SMAPIClientError Cancelled;
    // Both carry code 401: one condition.
    static const SMAPIClientError NetworkError;
    static const SMAPIClientError RequestTimeout;
};

}  // namespace client
}  // namespace smapi

// An error field is a group holding "category" and "code" (both unsigned 32-bit) and "string";
// the debug information stays behind.
bool serialize_wrapper(DataSerializer* serializer, const char* name, const Error& error);
// Takes the code in its signed form and in the unsigned form that writing uses.
bool deserialize_wrapper(DataDeserializer* deserializer, const char* name, Error* error);

}  // namespace Messenger

Q_DECLARE_METATYPE(Messenger::Error)
