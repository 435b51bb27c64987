#pragma once

#include "asyncimageresponse.h"

// A message's thumbnail: the one its cached entry holds, else read from the core.
class AttachmentThumbnailResponse : public AsyncImageResponse {
    Q_OBJECT
public:
    explicit AttachmentThumbnailResponse(qint64 id) : AsyncImageResponse(QStringLiteral("thumbnail"), id) {}

public slots:
    void makeRequest() override;

protected:
    void undecodable() override;
};
