/*
 * Hands the id to the loadable base and picks the contact's credential, empty when neither
 * candidate is set.
 */
#include "entries/contact.h"

Contact::Contact(qint64 id) : ILoadableObject(id) {}

Contact::~Contact() = default;

QString Contact::getAnyCredential() const {
    if (!username_.isEmpty()) {
        return username_;
    }
    if (!email_.isEmpty()) {
        return email_;
    }
    return QString();
}
