#pragma once

#include <QString>

namespace validations {

bool checkEmail(const QString& text);
bool checkPhone(const QString& text);
// A login name: neither a valid e-mail address nor a valid phone number, and a valid user name.
bool checkLogin(const QString& text);
bool checkPassword(const QString& text);
bool checkChatName(const QString& text);

}  // namespace validations
