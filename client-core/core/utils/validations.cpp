#include "validations.h"

#include "validationutils.h"

namespace validations {

namespace {
constexpr int kMaxChatNameLength = 50;
}

bool checkEmail(const QString& text) {
    return CoreApi::ValidationUtils::checkEmail(text) == CoreApi::ValidationUtils::Valid;
}

bool checkPhone(const QString& text) {
    return CoreApi::ValidationUtils::checkPhoneNumber(text) == CoreApi::ValidationUtils::Valid;
}

bool checkLogin(const QString& text) {
    if (checkEmail(text) || checkPhone(text)) {
        return false;
    }
    return CoreApi::ValidationUtils::checkUsername(text) == CoreApi::ValidationUtils::Valid;
}

bool checkPassword(const QString& text) {
    return !text.isEmpty();
}

bool checkChatName(const QString& text) {
    return !text.isEmpty() && text.size() <= kMaxChatNameLength;
}

}  // namespace validations
