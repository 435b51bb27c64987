#pragma once

#include <QString>

namespace nuvaro {
// Keys of the core's settings store.
namespace setting_names {

// Command timeouts of the front-end connection, in milliseconds.
inline const QString kCommandTimeout = QStringLiteral("command_timeout");
inline const QString kCommandGetVcardTimeout = QStringLiteral("command_get_vcard_timeout");
inline const QString kCommandGetChatInfoTimeout = QStringLiteral("command_get_chat_info_timeout");
inline const QString kCommandNewUserTimeout = QStringLiteral("command_new_user_timeout");
inline const QString kCommandRepeatCodeTimeout = QStringLiteral("command_repeat_code_timeout");
inline const QString kCommandChangeLoginPasswordTimeout =
    QStringLiteral("command_change_login_password_timeout");

}  // namespace setting_names
}  // namespace nuvaro
