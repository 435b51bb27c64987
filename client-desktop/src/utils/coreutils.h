#pragma once

#include <QString>

// The core's display-name rules applied on the application side.
class CoreUtils {
public:
    CoreUtils() = delete;

    // 0 valid, 1 too short, 2 too long, 3 invalid characters.
    static int checkDisplayName(const QString& name);
    // Cleans a name that fails the check; the cleaned name is not checked again.
    static void adjustDisplayName(QString& name);
};
