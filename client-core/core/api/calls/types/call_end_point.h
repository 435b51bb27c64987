#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariant>

// The party of a call: one user by the login hash of the account, or one group chat by its id
// on the server. The key under which calls are kept.
class CallEndPoint {
public:
    enum Type : int {
        SingleUser = 0,
        Group = 1,
        Undefined = 2,
    };

    // Undefined; lets the type travel in queued signals.
    CallEndPoint();
    explicit CallEndPoint(const QByteArray& loginHash);
    explicit CallEndPoint(qint64 groupChatServerId);

    Type type() const { return type_; }
    // The login hash of a single-user end point. Asked of another type it logs a failed check
    // and still answers the stored value as bytes: a group's id in decimal digits, or nothing.
    QByteArray loginHash() const;
    // The group's id, unchecked: a single-user end point answers the number its bytes spell in
    // decimal, 0 if they spell none.
    qint64 groupChatServerId() const;
    // "single_user_call:<hex login hash>", "group_call:<id>", or a shrug for Undefined.
    QString toString() const;
    uint qhash() const;

    bool operator==(const CallEndPoint& other) const;
    bool operator!=(const CallEndPoint& other) const { return !(*this == other); }

private:
    Type type_;
    QVariant value_;
};

uint qHash(const CallEndPoint& endPoint);

Q_DECLARE_METATYPE(CallEndPoint)
