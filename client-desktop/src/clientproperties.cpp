/*
 * Hands QML two strings asked from AppInfo on each read and two stored states, each written before
 * its signal goes out so that handlers read the new value.
 */
#include "clientproperties.h"

#include "platform/appinfo.h"

QString ClientProperties::targetName() const {
    return AppInfo::targetName();
}

QString ClientProperties::defaultCountryCode() const {
    return AppInfo::defaultCountryCode();
}

void ClientProperties::onAccountUserIdleChanged(bool idle) {
    userIdle_ = idle;
    emit userIdleChanged(idle);
}

void ClientProperties::onAuthorizationStatusChanged(AuthorizationStatus status) {
    authorizationStatus_ = status;
    emit authorizationStatusChanged();
}
