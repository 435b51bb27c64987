#pragma once

#include <QMetaType>
#include <QString>

#include "core/api/types/credentialtype.h"

// The credential a registration or repeat sign-in waits to confirm, and how long its code
// stays valid.
struct ConfirmationParams {
    CoreApi::CredentialType credentialType = CoreApi::CredentialType::Unknown;
    QString credentialOrigin;
    // Never negative: 0 once the code has expired.
    qint64 codeValidMs = 0;
};

Q_DECLARE_METATYPE(ConfirmationParams)
