#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

// What a message offers the reply written to it: whether the editor takes input and sending, its
// placeholder and input-method hints, data to send back with the reply, and buttons. Stored as a
// JSON object; every message without one carries the default (flags None). A copied value.
class ReplyMarkup {
    Q_GADGET
public:
    enum ReplyFlag {
        None = 0,
        EnableInput = 1,
        EnableSubmit = 2,
        // Both bits: the ordinary editor.
        EnableReply = 3,
        // Defined by the format; nothing here acts on it.
        SingleUse = 4,
    };
    Q_ENUM(ReplyFlag)
    Q_DECLARE_FLAGS(ReplyFlags, ReplyFlag)
    Q_FLAG(ReplyFlags)

    struct Button {
        QString text;
        QByteArray callbackData;

        bool operator==(const Button& other) const {
            return text == other.text && callbackData == other.callbackData;
        }
    };

    // Text that is no JSON object gives the default markup; nothing is reported.
    static ReplyMarkup fromJson(const QByteArray& json);
    // Keys are matched exactly; values that do not convert give the field's default.
    static ReplyMarkup fromVariantMap(const QVariantMap& map);
    // Always all five keys.
    QVariantMap toVariantMap() const;
    // Indented, keys in alphabetical order, byte arrays as strings.
    QByteArray toJson() const;

    QList<Button> buttons() const { return buttons_; }
    void setButtons(const QList<Button>& buttons) { buttons_ = buttons; }
    int inputMethodHints() const { return inputMethodHints_; }
    void setInputMethodHints(int hints) { inputMethodHints_ = hints; }
    QString placeholderText() const { return placeholderText_; }
    void setPlaceholderText(const QString& text) { placeholderText_ = text; }
    QByteArray callbackData() const { return callbackData_; }
    void setCallbackData(const QByteArray& data) { callbackData_ = data; }
    ReplyFlags flags() const { return ReplyFlags(flags_); }
    void setFlags(ReplyFlags flags) { flags_ = int(flags); }

    bool operator==(const ReplyMarkup& other) const;
    bool operator!=(const ReplyMarkup& other) const { return !(*this == other); }

private:
    QList<Button> buttons_;
    int inputMethodHints_ = 0;
    QString placeholderText_;
    QByteArray callbackData_;
    int flags_ = None;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ReplyMarkup::ReplyFlags)
Q_DECLARE_METATYPE(ReplyMarkup)
