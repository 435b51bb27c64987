#pragma once

#include <QByteArray>
#include <QUrl>
#include <memory>

#include "asyncimageresponse.h"

class QNetworkAccessManager;
class QNetworkReply;

// The picture of a link card, named by the linked page: fetched over the web by this response
// with a cap on its bytes, then decoded within the provider's bounds like every other picture,
// at the size the card asks for.
class LinkPictureResponse : public AsyncImageResponse {
    Q_OBJECT
public:
    // More than a card's picture needs; a page naming a larger file gets no picture.
    static constexpr qint64 kMaxBytes = 8 * 1024 * 1024;

    explicit LinkPictureResponse(const QUrl& url);
    ~LinkPictureResponse() override;

public slots:
    void makeRequest() override;
    // Also ends the fetch: a page whose picture never comes would hold its connection for as
    // long as the program runs, and the engine waits for the answer to drop the response.
    void cancel() override;

private:
    void onReadyRead();
    void onFinished();

    QUrl url_;
    // Made on the response's thread, where the reply's signals arrive.
    std::unique_ptr<QNetworkAccessManager> network_;
    QNetworkReply* reply_ = nullptr;
    QByteArray bytes_;
};
