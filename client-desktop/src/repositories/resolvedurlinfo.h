#pragma once

#include <QMetaType>
#include <QString>

// A link as the screens open it: an instant view (type 1) with the page behind it, a plain link
// (type 2), or nothing resolved (type 0). A copied value.
class ResolvedUrlInfo {
    Q_GADGET
    Q_PROPERTY(QString url MEMBER url)
    Q_PROPERTY(QString originalUrl MEMBER originalUrl)
public:
    // The link to open.
    QString url;
    // The page behind an instant view; empty for a plain link.
    QString originalUrl;
    int type = 0;
};

Q_DECLARE_METATYPE(ResolvedUrlInfo)
