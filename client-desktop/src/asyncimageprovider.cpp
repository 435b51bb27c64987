#include "asyncimageprovider.h"

#include <QMetaObject>

#include "asyncimageresponse.h"

namespace {

// The engine of Qt 5.15 crashes on a null response, so a kind nobody serves gets one that
// fails at once; the image then reports the error.
class UnknownKindResponse : public QQuickImageResponse {
public:
    explicit UnknownKindResponse(const QString& id)
        : error_(QStringLiteral("no image of the kind %1").arg(id.section(QLatin1Char('?'), 0, 0))) {
        QMetaObject::invokeMethod(this, &QQuickImageResponse::finished, Qt::QueuedConnection);
    }
    QQuickTextureFactory* textureFactory() const override { return nullptr; }
    QString errorString() const override { return error_; }

private:
    QString error_;
};

}  // namespace

QQuickImageResponse* AsyncImageProvider::requestImageResponse(const QString& id,
                                                              const QSize& requestedSize) {
    AsyncImageResponse* response = AsyncImageResponse::createResponse(id, requestedSize);
    if (!response) return new UnknownKindResponse(id);
    QMetaObject::invokeMethod(response, &AsyncImageResponse::makeRequest, Qt::QueuedConnection);
    return response;
}
