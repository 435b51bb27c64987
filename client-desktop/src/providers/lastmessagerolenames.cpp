/*
 * Builds the table of preview keys on first use and fills the global copy from it during static
 * initialization.
 */
#include "providers/lastmessagerolenames.h"

const QHash<int, QByteArray>& lastMessageRoleNames() {
    static const QHash<int, QByteArray> names{
        {506, QByteArrayLiteral("messageId")},          {507, QByteArrayLiteral("sender")},
        {508, QByteArrayLiteral("direction")},          {509, QByteArrayLiteral("type")},
        {510, QByteArrayLiteral("displayDescription")}, {511, QByteArrayLiteral("deliveryStatus")},
        {512, QByteArrayLiteral("dateTime")},
    };
    return names;
}

// Calling the function builds the table if needed, so this copy is complete.
const QHash<int, QByteArray> messageRoleMap = lastMessageRoleNames();
