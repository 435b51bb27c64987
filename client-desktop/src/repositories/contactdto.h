#pragma once

#include <QMetaType>

#include "core/controllers/contactsgeneratedinterface.h"

// Everything the application knows of one contact, read on the contacts facade's thread and
// carried by value to the GUI thread. A fresh record has every code 0 and every value empty.
struct ContactDTO {
    qint64 contactId = 0;
    CoreApi::StringResult displayName{0, {}};
    CoreApi::StringResult companyName{0, {}};
    // The negation of the facade's "small avatar empty" when that read succeeded.
    CoreApi::BoolResult hasAvatar{0, false};
    CoreApi::BoolResult blocked{0, false};
    CoreApi::BoolResult inContactList{0, false};
    CoreApi::CredentialListResult credentials{0, {}};
};

// One contact of the contact list with its name, read for the contact list's provider.
struct ContactMetaInfoDTO {
    qint64 contactId = 0;
    CoreApi::StringResult displayName{0, {}};
};

Q_DECLARE_METATYPE(ContactDTO)
Q_DECLARE_METATYPE(ContactMetaInfoDTO)
