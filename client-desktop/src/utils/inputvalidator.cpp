/*
 * Keeps result_ in step with the current format and text: either setter stores its new value,
 * announces it, then runs validate and passes the answer to setResult. Signals go out only on a
 * real change, so a binding that writes the same value back ends there.
 */
#include "utils/inputvalidator.h"

#include <QRegularExpression>

#include "core/utils/validationutils.h"

InputValidator::InputValidator(QObject* parent) : QObject(parent) {}

void InputValidator::setFormat(InputValidator::Format newFormat) {
    if (newFormat == format_) {
        return;
    }
    format_ = newFormat;
    // This goes out before the text is checked again, so a slot called directly still reads the
    // old result.
    emit formatChanged();
    setResult(validate(format_, inputText_));
}

void InputValidator::setInputText(const QString& text) {
    if (text == inputText_) {
        return;
    }
    inputText_ = text;
    emit inputTextChanged();
    setResult(validate(format_, inputText_));
}

InputValidator::Result InputValidator::validate(InputValidator::Format textFormat,
                                                const QString& text) const {
    using CoreApi::ValidationUtils;
    switch (textFormat) {
        case Username:
            return Result(ValidationUtils::checkUsername(text));
        case Email:
            return Result(ValidationUtils::checkEmail(text));
        case PhoneNumber:
            return Result(ValidationUtils::checkPhoneNumber(text));
        case DisplayName:
            return Result(ValidationUtils::checkDisplayName(text));
    }
    return Ok;
}

bool InputValidator::containsExpression(const QString& subject, const QString& expression) const {
    const QRegularExpression pattern(expression);
    // An empty expression is valid and matches any subject.
    return pattern.isValid() && pattern.match(subject).hasMatch();
}

void InputValidator::setResult(Result result) {
    if (result == result_) {
        return;
    }
    result_ = result;
    emit resultChanged();
}
