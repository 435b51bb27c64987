#pragma once

#include <QString>
#include <QStringList>

// The colour themes of the application.
class Design {
public:
    // "light", "dark", in that order.
    static QStringList availableThemes();
    // The first of the available themes.
    static QString defaultTheme();
};
