#include "services/icontactservice.h"

namespace {

const QString kDisplayName = QStringLiteral("displayName");
const QString kCompanyName = QStringLiteral("companyName");
const QString kAvatarUrl = QStringLiteral("avatarUrl");

}  // namespace

QString IContactService::Profile::displayName() const {
    return values_.value(kDisplayName).toString();
}

QString IContactService::Profile::companyName() const {
    return values_.value(kCompanyName).toString();
}

QUrl IContactService::Profile::avatarUrl() const {
    return values_.value(kAvatarUrl).toUrl();
}

void IContactService::Profile::setDisplayName(const QString& name) {
    values_.insert(kDisplayName, name);
}

void IContactService::Profile::setCompanyName(const QString& company) {
    values_.insert(kCompanyName, company);
}

void IContactService::Profile::setAvatarUrl(const QUrl& url) {
    values_.insert(kAvatarUrl, url);
}
