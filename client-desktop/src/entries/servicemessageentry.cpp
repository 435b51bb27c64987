#include "entries/servicemessageentry.h"

#include <QCoreApplication>
#include <QTextDocument>
#include <QTime>

#include "platform/appinfo.h"
#include "utils/textutils.h"

namespace {

QString templateOf(CoreApi::ServiceMessageType type) {
    switch (int(type)) {
        case 3:
            return QCoreApplication::translate("MessageEntry", "%1 created the group \"%2\"");
        case 4:
            return QCoreApplication::translate("MessageEntry", "%1 added %2 to the group");
        case 5:
            return QCoreApplication::translate("MessageEntry", "%1 excluded %2 from the group");
        case 6:
            return QCoreApplication::translate("MessageEntry", "%1 left the group");
        case 7:
            return QCoreApplication::translate("MessageEntry",
                                               "%1 changed the group name to \"%2\"");
        case 8:
            return QCoreApplication::translate("MessageEntry", "%1 changed the group picture");
        case 9:
            return QCoreApplication::translate("MessageEntry", "%1 became the admin");
        case 10:
            return QCoreApplication::translate("MessageEntry", "%1 closed the group");
        case 11:
            return QCoreApplication::translate("MessageEntry", "%1 removed you");
        case 12:
            return QCoreApplication::translate("MessageEntry", "%1 joined the group");
        case 13:
            return QCoreApplication::translate("MessageEntry", "%1 started a conference call");
        case 14:
            return QCoreApplication::translate("MessageEntry", "Conference call ended at %1") +
                   QLatin1Char('\n') + QCoreApplication::translate("MessageEntry", "(duration %2)");
        case 16:
            return QCoreApplication::translate("MessageEntry", "%1 excluded from admins");
        case 17:
            return QCoreApplication::translate("MessageEntry", "Yours contact joined %1")
                .arg(AppInfo::targetName());
        case 20:
            return QCoreApplication::translate("MessageEntry", "%1 took a screenshot");
        case 21:
            return QCoreApplication::translate(
                "MessageEntry",
                "Detected a new login into your account from a new device on %1.<br />"
                "Device: %2.<br />IP address: %3.");
        case 22:
            return QCoreApplication::translate("MessageEntry", "%1 created the channel \"%2\"");
        case 23:
            return QCoreApplication::translate("MessageEntry", "%1 added %2 to the channel");
        case 24:
            return QCoreApplication::translate("MessageEntry", "%1 excluded %2 from the channel");
        case 25:
            return QCoreApplication::translate("MessageEntry", "%1 left the channel");
        case 26:
            return QCoreApplication::translate("MessageEntry",
                                               "%1 changed the channel name to \"%2\"");
        case 27:
            return QCoreApplication::translate("MessageEntry", "%1 changed the channel picture");
        case 28:
            return QCoreApplication::translate("MessageEntry", "%1 became the admin");
        case 29:
            return QCoreApplication::translate("MessageEntry", "%1 excluded from admins");
        case 30:
            return QCoreApplication::translate("MessageEntry", "%1 closed the channel");
        case 31:
            return QCoreApplication::translate("MessageEntry", "%1 removed you");
        case 32:
            return QCoreApplication::translate("MessageEntry", "%1 joined the channel");
        default:
            return QCoreApplication::translate("MessageEntry", "Unknown service message type");
    }
}

// One document for the whole process, GUI thread only.
QString htmlToPlainText(const QString& html) {
    static QTextDocument* const document = new QTextDocument;
    document->setHtml(html);
    return document->toPlainText();
}

// 00:00:00 up to a day's length; anything outside a day gives no text.
QString durationText(const QString& seconds) {
    bool ok = false;
    const int value = seconds.toInt(&ok, 10);
    const int secs = ok ? value : 0;
    if (secs < 0 || secs >= 24 * 3600) {
        return {};
    }
    return QTime::fromMSecsSinceStartOfDay(secs * 1000).toString(QStringLiteral("HH:mm:ss"));
}

}  // namespace

ServiceMessageEntry::ServiceMessageEntry(CoreApi::ServiceMessageType type, qint64 id)
    : MessageEntry(Service, id), serviceType_(type), serviceText_(templateOf(type)) {}

QString ServiceMessageEntry::nameOf(qint64 contactId, TextFormatOptions options) const {
    const QString name = getContactText(contactId, options);
    // The plain form still passes through the HTML reader: a name's '<' and '&' must survive.
    return TextUtils::isolatedInSentence(options.testFlag(RichText) ? name : name.toHtmlEscaped());
}

QString ServiceMessageEntry::displayText(TextFormatOptions options) const {
    QString result = serviceText_;
    const int type = int(serviceType_);
    switch (type) {
        case 3:
        case 7:
        case 22:
        case 26:
            result = serviceText_.arg(nameOf(contactId(), options),
                                      TextUtils::isolatedInSentence(text()));
            break;
        case 4:
        case 5:
        case 23:
        case 24: {
            bool ok = false;
            const qint64 member = textOriginal().toLongLong(&ok, 10);
            secondContactId_ = ok ? member : 0;
            const QString memberName = ok ? nameOf(member, options) : QString();
            result = serviceText_.arg(nameOf(contactId(), options), memberName);
            break;
        }
        case 14: {
            // The time as stored, without a time-zone conversion.
            const QString end = dateTime().isNull()
                                    ? QString()
                                    : dateTime().time().toString(QStringLiteral("HH:mm"));
            result = serviceText_.arg(end, durationText(textOriginal()));
            break;
        }
        case 21: {
            const QString when = dateTime().isNull()
                                     ? QString()
                                     : dateTime().toLocalTime().toString(Qt::TextDate) +
                                           QLatin1Char(' ') + dateTime().timeZoneAbbreviation();
            // The device's name and address come from the login, not from us.
            result = serviceText_.arg(when,
                                      TextUtils::isolatedInSentence(newDeviceName_.toHtmlEscaped()),
                                      newDeviceAddress_.toHtmlEscaped());
            break;
        }
        case 15:
        case 17:
        case 18:
        case 19:
            break;
        default:
            if (type >= 3 && type <= 32) {
                result = serviceText_.arg(nameOf(contactId(), options));
            }
            break;
    }
    if (!options.testFlag(RichText)) {
        return htmlToPlainText(result);
    }
    if (result.startsWith(QChar(0x2068))) {
        // The sentence's own direction, not the name's.
        result.prepend(TextUtils::directionMark(serviceText_.isRightToLeft()));
    }
    return result;
}

QVariantMap ServiceMessageEntry::getContent() {
    if (int(serviceType_) == 21) {
        load();
    }
    return {{QStringLiteral("serviceMessage"), displayText(RichText)}};
}

void ServiceMessageEntry::setNewDeviceInfo(qint64 number, const QString& device,
                                           const QString& address, const QString& extra) {
    newDeviceNumber_ = number;
    newDeviceName_ = device;
    newDeviceAddress_ = address;
    newDeviceExtra_ = extra;
}
