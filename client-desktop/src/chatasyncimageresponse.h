#pragma once

#include "asyncimageresponse.h"

// A chat's avatar from the chat service, at a size class fitting the requested size.
class ChatAsyncImageResponse : public AsyncImageResponse {
    Q_OBJECT
public:
    explicit ChatAsyncImageResponse(qint64 id) : AsyncImageResponse(QStringLiteral("chat"), id) {}

public slots:
    void makeRequest() override;
};
