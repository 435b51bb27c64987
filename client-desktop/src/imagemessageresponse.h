#pragma once

#include "asyncimageresponse.h"

// The picture of an image message, exported into memory by the container file service: its
// resized copy when the entry names one, else the file itself. Answers are matched by taskId.
class ImageMessageResponse : public AsyncImageResponse {
    Q_OBJECT
public:
    ImageMessageResponse(qint64 messageId, qint64 chatId);

    qint64 messageId() const { return messageId_; }
    qint64 chatId() const { return chatId_; }
    qint64 taskId() const { return taskId_; }

public slots:
    void makeRequest() override;
    void onExportError(qint64 taskId);
    void onExportBinaryResult(qint64 taskId, QByteArray data);

protected:
    void undecodable() override;

private:
    qint64 messageId_ = 0;
    qint64 chatId_ = 0;
    qint64 taskId_ = 0;
};
