#pragma once

// Stands in for the desktop's handler of URLs: QDesktopServices::setUrlHandler(scheme, &recorder,
// "open") keeps what would have been opened, so nothing leaves the test.

#include <QList>
#include <QObject>
#include <QUrl>

class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};
