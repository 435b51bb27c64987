#include "design.h"

QStringList Design::availableThemes() {
    return {QStringLiteral("light"), QStringLiteral("dark")};
}

QString Design::defaultTheme() {
    return availableThemes().constFirst();
}
