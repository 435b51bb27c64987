#pragma once

#include <QByteArray>
#include <QHash>

// The key names of a chat's last-message map, by their fixed numbers 506 to 512.
const QHash<int, QByteArray>& lastMessageRoleNames();

// A copy made before main runs; the last-message provider reads its keys from it.
extern const QHash<int, QByteArray> messageRoleMap;
