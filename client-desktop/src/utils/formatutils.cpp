/*
 * Turns raw values into short display texts, with number, time and date forms taken from the
 * default QLocale and the words from tr(). The date functions first convert to a local calendar
 * day, then choose a wording by its distance from today. A timer started in the constructor keeps
 * flipping a number whose change signal makes dependent bindings run again. Input that cannot be
 * shown gives an empty string, except a file size, which gives a translated word.
 */
#include "utils/formatutils.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QTimerEvent>

#include "utils/textutils.h"

namespace {

constexpr int kTimeUpdateIntervalMs = 30000;

// Some locales write weekdays in lower case; the first letter is raised because the name stands
// alone as a label.
QString weekdayName(const QDate& date) {
    QString name = QLocale().standaloneDayName(date.dayOfWeek(), QLocale::LongFormat);
    if (!name.isEmpty()) {
        name[0] = name.at(0).toUpper();
    }
    return name;
}

// Positive for the past.
qint64 daysBeforeToday(const QDate& date) {
    return date.daysTo(QDate::currentDate());
}

}  // namespace

FormatUtils::FormatUtils(QObject* parent) : QObject(parent) {
    timerId_ = startTimer(kTimeUpdateIntervalMs, Qt::CoarseTimer);
}

void FormatUtils::setTimeUpdateHelper(int value) {
    // An equal value emits nothing, so bindings are not evaluated again without a change.
    if (value == timeUpdateValue_) {
        return;
    }
    timeUpdateValue_ = value;
    emit timeUpdateHelperChanged(value);
}

void FormatUtils::timerEvent(QTimerEvent* event) {
    if (event->timerId() != timerId_) {
        QObject::timerEvent(event);
        return;
    }
    // Alternates 0 and 1; the number carries no meaning, it only has to differ from the last one
    // for the signal to go out.
    setTimeUpdateHelper((timeUpdateValue_ + 1) % 2);
}

QString FormatUtils::formatFileSize(Int64 bytes) {
    return formatFileSize(bytes.value(), 1);
}

QString FormatUtils::formatFileSize(qlonglong bytes, uchar precision) {
    // Translated at the first call, not again when the language changes.
    static const QStringList units = {tr("%1 B"), tr("%1 KiB"), tr("%1 MiB"), tr("%1 GiB")};
    if (bytes < 0) {
        return tr("Invalid");
    }
    double value = double(bytes);
    int unit = 0;
    // The limit is one past the last unit on purpose: 1024 GiB leaves the loop with unit 4, which
    // the check below turns into "Invalid". 1536 bytes are divided once and give 1.5 with unit 1,
    // KiB.
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    if (unit >= units.size()) {
        return tr("Invalid");
    }
    const int digits = unit == 0 ? 0 : precision;
    return units.at(unit).arg(QLocale().toString(value, 'f', digits));
}

QString FormatUtils::formatRelativeDateTime(const QVariant& dateTime, int) {
    const QDateTime local = dateTime.toDateTime().toLocalTime();
    if (!local.isValid()) {
        return QString();
    }
    const qint64 days = daysBeforeToday(local.date());
    if (days == 0) {
        return QLocale().toString(local.time(), QLocale::ShortFormat);
    }
    if (days == 1) {
        return tr("Yesterday");
    }
    // Stops at 6, since a date 7 days back has the same weekday as today. Future dates have a
    // negative count and fall through to the plain date.
    if (days >= 2 && days <= 6) {
        return weekdayName(local.date());
    }
    return QLocale().toString(local.date(), QLocale::ShortFormat);
}

QString FormatUtils::formatRelativeDate(const QVariant& date, int) {
    // A date-time counts on the user's calendar, whatever zone it was made in.
    const QDate day = date.userType() == QMetaType::QDateTime
                          ? date.toDateTime().toLocalTime().date()
                          : date.toDate();
    if (!day.isValid()) {
        return QString();
    }
    const qint64 days = daysBeforeToday(day);
    if (days == 0) {
        return tr("Today");
    }
    if (days == 1) {
        return tr("Yesterday");
    }
    if (days >= 2 && days <= 6) {
        return weekdayName(day);
    }
    // The year is left out only within the current calendar year, so in January a date from last
    // December still shows it.
    const bool thisYear = day.year() == QDate::currentDate().year();
    return QLocale().toString(day,
                              thisYear ? QStringLiteral("d MMMM") : QStringLiteral("d MMMM yyyy"));
}

QString FormatUtils::formatTime(const QVariant& dateTime) {
    const QDateTime local = dateTime.toDateTime().toLocalTime();
    if (!local.isValid()) {
        return QString();
    }
    return QLocale().toString(local.time(), QLocale::ShortFormat);
}

QString FormatUtils::formatDurationFromMSecs(int msecs) {
    const int wholeSeconds = msecs / 1000;
    // Division truncates towards zero, so -500 ms counts as 0 seconds and is shown, while -1000 ms
    // gives an empty string. 125000 ms gives 2 minutes and 5 seconds.
    if (wholeSeconds < 0) {
        return QString();
    }
    const int minutes = msecs / 60000;
    const QString seconds = tr("%n secs", "duration", wholeSeconds % 60);
    if (minutes == 0) {
        return seconds;
    }
    return tr("%n mins", "duration", minutes) + QLatin1Char(' ') + seconds;
}

QString FormatUtils::formatUnreadMessageCount(int count) {
    if (count <= 0) {
        return QString();
    }
    if (count < 1000) {
        return QString::number(count);
    }
    if (count < 100000) {
        // Rounded down: 1999 shows as 1K and 99999 as 99K.
        return tr("%1K").arg(count / 1000);
    }
    return QStringLiteral("...");
}

QString FormatUtils::isolatedInSentence(const QString& text) {
    return TextUtils::isolatedInSentence(text);
}

QString FormatUtils::getInitialLetters(const QString& displayName, int maxCount) {
    const QString trimmed = displayName.trimmed();
    QString letters;
    const QStringList words = trimmed.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    for (const QString& word : words) {
        // Repeated spaces inside the name leave empty parts, which have no first character to
        // take.
        if (word.isEmpty()) {
            continue;
        }
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
        const int end = finder.toNextBoundary();
        if (end > 0) {
            letters += word.left(end).toUpper();
        } else {
            letters += word.at(0).toUpper();
        }
        // Checked after a whole cluster is added, so the result may exceed maxCount but never ends
        // in half a character. An emoji of two code units fills the default limit of 2 alone,
        // while "Anna Bo Chen" gives "AB".
        if (maxCount > 0 && letters.size() >= maxCount) {
            break;
        }
    }
    return letters;
}
