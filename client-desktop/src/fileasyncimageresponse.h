#pragma once

#include "asyncimageresponse.h"

// The thumbnail stored with a container file, from the file repository.
class FileAsyncImageResponse : public AsyncImageResponse {
    Q_OBJECT
public:
    explicit FileAsyncImageResponse(qint64 id) : AsyncImageResponse(QStringLiteral("file"), id) {}

public slots:
    void makeRequest() override;
};
