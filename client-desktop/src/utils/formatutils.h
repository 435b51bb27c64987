#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include "int64.h"

// The short texts the screens show for dates, durations, counters, sizes and names, in the
// default locale. timeUpdater flips every 30 s: bindings that pass it to the date functions are
// evaluated again, so "Today" becomes "Yesterday" after midnight. GUI thread only.
class FormatUtils : public QObject {
    Q_OBJECT
    Q_PROPERTY(int timeUpdater READ timeUpdateHelper WRITE setTimeUpdateHelper NOTIFY
                   timeUpdateHelperChanged)
public:
    explicit FormatUtils(QObject* parent = nullptr);

    int timeUpdateHelper() const { return timeUpdateValue_; }
    void setTimeUpdateHelper(int value);

    // A size in B, KiB, MiB or GiB; "Invalid" when negative or 1024 GiB and above.
    Q_INVOKABLE static QString formatFileSize(Int64 bytes);
    Q_INVOKABLE static QString formatFileSize(qlonglong bytes, uchar precision = 1);
    // Dates are taken in local time. timeUpdater is never read: passing it makes a binding
    // depend on the property.
    Q_INVOKABLE static QString formatRelativeDateTime(const QVariant& dateTime,
                                                      int timeUpdater = 0);
    Q_INVOKABLE static QString formatRelativeDate(const QVariant& date, int timeUpdater = 0);
    Q_INVOKABLE static QString formatTime(const QVariant& dateTime);
    // Minutes and seconds, no hours; "" below zero whole seconds.
    Q_INVOKABLE static QString formatDurationFromMSecs(int msecs);
    Q_INVOKABLE static QString formatUnreadMessageCount(int count);
    // The first grapheme cluster of each word in upper case, until maxCount code units are
    // reached (every word when 0 or less).
    Q_INVOKABLE static QString getInitialLetters(const QString& displayName, int maxCount = 2);
    // A name, title or file name from others as it goes into a sentence, for QML's .arg():
    // set in an isolate when it holds a direction control (see TextUtils::isolatedInSentence).
    Q_INVOKABLE static QString isolatedInSentence(const QString& text);

signals:
    void timeUpdateHelperChanged(int value);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    int timerId_ = 0;
    int timeUpdateValue_ = 0;
};
