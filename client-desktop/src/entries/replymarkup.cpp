#include "entries/replymarkup.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantList>

namespace {

const QString kButtons = QStringLiteral("buttons");
const QString kInputMethodHints = QStringLiteral("inputMethodHints");
const QString kPlaceholderText = QStringLiteral("placeholderText");
const QString kCallbackData = QStringLiteral("callbackData");
const QString kFlags = QStringLiteral("flags");
const QString kText = QStringLiteral("text");

int intOrZero(const QVariant& value) {
    if (value.userType() == QMetaType::Int) {
        return value.toInt();
    }
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok ? number : 0;
}

}  // namespace

ReplyMarkup ReplyMarkup::fromJson(const QByteArray& json) {
    // An array or broken text gives an empty object here.
    return fromVariantMap(QJsonDocument::fromJson(json).object().toVariantMap());
}

ReplyMarkup ReplyMarkup::fromVariantMap(const QVariantMap& map) {
    ReplyMarkup markup;
    markup.inputMethodHints_ = intOrZero(map.value(kInputMethodHints, 0));
    markup.flags_ = intOrZero(map.value(kFlags, 0));
    markup.placeholderText_ = map.value(kPlaceholderText).toString();
    markup.callbackData_ = map.value(kCallbackData).toByteArray();
    if (map.contains(kButtons)) {
        const QVariantList list = map.value(kButtons).toList();
        for (const QVariant& element : list) {
            const QVariantMap button = element.toMap();
            markup.buttons_.append(
                {button.value(kText).toString(), button.value(kCallbackData).toByteArray()});
        }
    }
    return markup;
}

QVariantMap ReplyMarkup::toVariantMap() const {
    QVariantList buttons;
    buttons.reserve(buttons_.size());
    for (const Button& button : buttons_) {
        buttons.append(QVariantMap{{kText, button.text}, {kCallbackData, button.callbackData}});
    }
    return QVariantMap{{kInputMethodHints, inputMethodHints_},
                       {kFlags, flags_},
                       {kPlaceholderText, placeholderText_},
                       {kCallbackData, callbackData_},
                       {kButtons, buttons}};
}

QByteArray ReplyMarkup::toJson() const {
    return QJsonDocument(QJsonObject::fromVariantMap(toVariantMap()))
        .toJson(QJsonDocument::Indented);
}

bool ReplyMarkup::operator==(const ReplyMarkup& other) const {
    return buttons_ == other.buttons_ && inputMethodHints_ == other.inputMethodHints_ &&
           placeholderText_ == other.placeholderText_ && callbackData_ == other.callbackData_ &&
           flags_ == other.flags_;
}
