#pragma once

#include <QString>

// The QML engine's provider of avatars, thumbnails and message pictures, loaded off the GUI
// thread; image URLs name it as their host.
class AsyncImageProvider {
public:
    static QString name() { return QStringLiteral("nuvaro"); }
};
