/*
 * Gives QML two constant strings and two states that it can read but not write: the properties
 * have no WRITE, so a state changes through the public slots, whose signals make bindings read
 * again.
 */
#pragma once

#include <QObject>
#include <QString>

// A few process-wide facts and states for QML ("ClientProperties").
class ClientProperties : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString targetName READ targetName CONSTANT)
    Q_PROPERTY(QString defaultCountryCode READ defaultCountryCode CONSTANT)
    Q_PROPERTY(bool userIdle READ userIdle NOTIFY userIdleChanged)
    Q_PROPERTY(AuthorizationStatus authorizationStatus READ authorizationStatus NOTIFY
                   authorizationStatusChanged)
public:
    enum AuthorizationStatus {
        AuthorizationOk = 0,
        CertificateExpired = 1,
        DeviceSessionRevoked = 2,
        ReAuthorizationRequired = 3,
    };
    Q_ENUM(AuthorizationStatus)

    using QObject::QObject;

    QString targetName() const;
    QString defaultCountryCode() const;
    bool userIdle() const { return userIdle_; }
    AuthorizationStatus authorizationStatus() const { return authorizationStatus_; }

public slots:
    // Both emit on every call, changed or not.
    void onAccountUserIdleChanged(bool idle);
    // The argument type carries its class name because moc and string-based connections compare
    // signatures as text.
    void onAuthorizationStatusChanged(ClientProperties::AuthorizationStatus status);

signals:
    void userIdleChanged(bool idle);
    // Carries no value: a handler reads the property, which already holds the new status.
    void authorizationStatusChanged();

private:
    bool userIdle_ = false;
    AuthorizationStatus authorizationStatus_ = AuthorizationOk;
};
