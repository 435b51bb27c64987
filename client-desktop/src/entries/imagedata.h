#pragma once

#include <QMetaType>

#include "core/controllers/chatsgeneratedinterface.h"

// The image of a captcha message as the chat service answers it.
struct ImageData {
    qint64 messageId = 0;
    CoreApi::StringResult imageUrl;
};

Q_DECLARE_METATYPE(ImageData)
