#pragma once

#include <QList>
#include <QMetaType>

namespace CoreApi {

// The result of forwarding one message or file to one chat.
enum class MessageForwardResult : int {
    Forwarded = 0,
    // The message is unknown or the messages model refused it.
    MessageUnknown = 1,
    // The chat does not exist or the user is excluded from it.
    ChatUnavailable = 2,
    // The message's content is not at hand.
    ContentUnavailable = 3,
    // The file is not in the listing, or the messages model refused it.
    FileUnavailable = 4,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::MessageForwardResult)
Q_DECLARE_METATYPE(QList<CoreApi::MessageForwardResult>)
