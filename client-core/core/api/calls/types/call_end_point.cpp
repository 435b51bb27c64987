/*
 * Implements a call's party as a type tag plus a QVariant that holds either a login hash or a
 * group id. Equality, hashing and the text form all switch on the tag first, so the variant is
 * read in the form that belongs to it. The free qHash() lets QHash use the class as a key.
 */
#include "call_end_point.h"

#include <QHash>

#include "core/utils/logger.h"

namespace {

// Any fixed value: every Undefined end point equals every other.
constexpr uint kUndefinedHash = 0x2f2f2f2fu;

}  // namespace

CallEndPoint::CallEndPoint() : type_(Undefined) {}

CallEndPoint::CallEndPoint(const QByteArray& loginHash) : type_(SingleUser), value_(loginHash) {}

CallEndPoint::CallEndPoint(qint64 groupChatServerId) : type_(Group), value_(groupChatServerId) {}

QByteArray CallEndPoint::loginHash() const {
    NUVARO_DCHECK(type_ == SingleUser, "");
    return value_.toByteArray();
}

qint64 CallEndPoint::groupChatServerId() const {
    return value_.toLongLong();
}

QString CallEndPoint::toString() const {
    switch (type_) {
        case SingleUser:
            // Hex digits are plain ASCII, so the Latin-1 conversion loses nothing.
            return QStringLiteral("single_user_call:") +
                   QString::fromLatin1(value_.toByteArray().toHex());
        case Group:
            return QStringLiteral("group_call:") + QString::number(value_.toLongLong());
        case Undefined:
            break;
    }
    // U+1F937 (shrug) and a zero-width joiner.
    return QString::fromUtf8("\xF0\x9F\xA4\xB7\xE2\x80\x8D");
}

// The type is not mixed into the hash. A user and a group may therefore share a value, and
// operator== then tells them apart. Equal end points must keep giving equal hashes, or lookups
// would miss them.
uint CallEndPoint::qhash() const {
    switch (type_) {
        case SingleUser:
            return ::qHash(value_.toByteArray(), 0);
        case Group:
            return ::qHash(value_.toLongLong());
        case Undefined:
            break;
    }
    return kUndefinedHash;
}

bool CallEndPoint::operator==(const CallEndPoint& other) const {
    if (type_ != other.type_) {
        return false;
    }
    switch (type_) {
        case SingleUser:
            return value_.toByteArray() == other.value_.toByteArray();
        case Group:
            return value_.toLongLong() == other.value_.toLongLong();
        case Undefined:
            break;
    }
    // Reached only when both are Undefined, as differing types were turned away above.
    return true;
}

uint qHash(const CallEndPoint& endPoint) {
    return endPoint.qhash();
}
