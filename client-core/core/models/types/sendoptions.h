#pragma once

#include <QByteArray>
#include <QMetaType>

namespace CoreApi {

// How a text message is sent.
struct SendOptions {
    // The JSON list of TextEntity; empty: detected from the text.
    QByteArray textEntities;
    // Local id of the message replied to; 0 for none.
    qint64 replyToMessageId = 0;
    // A text that is a single link is sent with a preview of it.
    bool linkPreview = false;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::SendOptions)
