#pragma once

#include <QMetaType>

namespace CoreApi {

// The answer of a request to send the contacts backup to the user's own chat.
enum class SendBackupResult : int {
    // Packed, and the message was accepted for sending.
    Ok = 0,
    // The backup file could not be opened for writing.
    OpenFailed = 1,
    // Packing failed, or the message was not accepted.
    PackFailed = 2,
};

// The answer of a request to restore the contacts from a backup message.
enum class RestoreBackupResult : int {
    Ok = 0,
    // The message or its details cannot be read.
    ReadFailed = 1,
    // Not a backup, or not one the user sent to the own chat.
    NotBackup = 2,
    // The content is not here yet.
    ContentUnavailable = 3,
    // The file is missing or cannot be opened.
    FileMissing = 4,
    RestoreFailed = 5,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::SendBackupResult)
Q_DECLARE_METATYPE(CoreApi::RestoreBackupResult)
