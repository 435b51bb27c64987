#pragma once

#include <QQuickAsyncImageProvider>
#include <QString>

// The QML engine's provider of avatars, thumbnails and message pictures, loaded off the GUI
// thread; image URLs name it as their host.
class AsyncImageProvider : public QQuickAsyncImageProvider {
public:
    static QString name() { return QStringLiteral("nuvaro"); }

    // Null for a kind it does not serve; the request itself starts on the response's thread.
    QQuickImageResponse* requestImageResponse(const QString& id,
                                              const QSize& requestedSize) override;
};
