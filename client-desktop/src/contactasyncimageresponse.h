#pragma once

#include "asyncimageresponse.h"

// A contact's avatar from the contact service, at a size class fitting the requested size.
class ContactAsyncImageResponse : public AsyncImageResponse {
    Q_OBJECT
public:
    explicit ContactAsyncImageResponse(qint64 id) : AsyncImageResponse(QStringLiteral("contact"), id) {}

public slots:
    void makeRequest() override;
};
