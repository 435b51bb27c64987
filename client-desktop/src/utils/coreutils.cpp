#include "utils/coreutils.h"

#include "core/utils/validationutils.h"

int CoreUtils::checkDisplayName(const QString& name) {
    return CoreApi::ValidationUtils::checkDisplayName(name);
}

void CoreUtils::adjustDisplayName(QString& name) {
    if (checkDisplayName(name) != CoreApi::ValidationUtils::Valid) {
        name = CoreApi::ValidationUtils::cleanupDisplayName(name);
    }
}
