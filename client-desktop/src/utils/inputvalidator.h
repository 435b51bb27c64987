#pragma once

#include <QObject>
#include <QString>

// Runs the core's checks of user names, e-mail addresses, phone numbers and display names on a
// text as it changes, and offers a regular-expression test.
class InputValidator : public QObject {
    Q_OBJECT
    Q_PROPERTY(Format format READ format WRITE setFormat NOTIFY formatChanged)
    Q_PROPERTY(QString inputText READ inputText WRITE setInputText NOTIFY inputTextChanged)
    Q_PROPERTY(Result result READ result NOTIFY resultChanged)
public:
    // A fixed type, so that any int QML sets is a value of it (validate answers Ok for those).
    enum Format : int { Username = 0, Email = 1, PhoneNumber = 2, DisplayName = 3 };
    Q_ENUM(Format)
    // The core's own codes.
    enum Result { Ok = 0, TooShort = 1, TooLong = 2, InvalidCharacters = 3 };
    Q_ENUM(Result)

    explicit InputValidator(QObject* parent = nullptr);

    Format format() const { return format_; }
    QString inputText() const { return inputText_; }
    Result result() const { return result_; }

    // Whether the expression matches somewhere in the subject; an invalid one never does.
    Q_INVOKABLE bool containsExpression(const QString& subject, const QString& expression) const;

public slots:
    void setFormat(InputValidator::Format newFormat);
    void setInputText(const QString& text);
    InputValidator::Result validate(InputValidator::Format textFormat, const QString& text) const;

signals:
    void formatChanged();
    void inputTextChanged();
    void resultChanged();

private:
    void setResult(Result result);

    Format format_ = Username;
    QString inputText_;
    Result result_ = TooShort;
};
