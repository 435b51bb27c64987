#include "validationutils.h"

#include <QRegularExpression>
#include <QStringList>

namespace CoreApi {
namespace {

constexpr int kMaxUsernameLength = 250;
constexpr int kMinUsernameLength = 3;
constexpr int kMaxPhoneLength = 16;
constexpr int kMinPhoneLength = 9;
constexpr int kMinDisplayNameLength = 3;
constexpr int kMaxDisplayNameLength = 50;
constexpr int kMinEmailLength = 7;
constexpr int kMaxEmailLength = 255;

// Without Unicode options the POSIX classes cover ASCII only.
const QRegularExpression& usernamePattern() {
    static const QRegularExpression pattern(
        QStringLiteral("^[[:alpha:]]([[:alnum:]._]*[[:alnum:]]+$)?"));
    return pattern;
}

const QRegularExpression& emailLocalPattern() {
    static const QRegularExpression pattern(QStringLiteral("^[[:alnum:]._%+-]+$"));
    return pattern;
}

const QRegularExpression& emailDomainPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("^[[:alnum:]-]+\\.(?:[[:alnum:]-]{1,}.)*[[:alpha:]]{2}[[:alnum:]-]*$"));
    return pattern;
}

// Bell, form feed, line feed, carriage return, tab and vertical tab, as literal characters.
const QRegularExpression kDisplayNameNotAllowed(QStringLiteral("\a|\f|\n|\r|\t|\v"));

}  // namespace

int ValidationUtils::checkUsername(const QString& name) {
    if (name.isEmpty()) {
        return TooShort;
    }
    if (name.size() > kMaxUsernameLength) {
        return TooLong;
    }
    const QRegularExpressionMatch match = usernamePattern().match(name);
    if (!match.hasMatch() || match.capturedStart() != 0 || match.capturedLength() != name.size()) {
        return Invalid;
    }
    return name.size() < kMinUsernameLength ? TooShort : Valid;
}

int ValidationUtils::checkPhoneNumber(const QString& phone) {
    if (phone.isEmpty()) {
        return TooShort;
    }
    if (!phone.startsWith(QLatin1Char('+'))) {
        return Invalid;
    }
    if (phone.size() < kMinPhoneLength) {
        return TooShort;
    }
    if (phone.size() > kMaxPhoneLength) {
        return TooLong;
    }
    for (int i = 1; i < phone.size(); ++i) {
        const QChar c = phone.at(i);
        const bool digit =
            c.unicode() < 128 ? (c >= QLatin1Char('0') && c <= QLatin1Char('9')) : c.isNumber();
        if (!digit) {
            return Invalid;
        }
    }
    return Valid;
}

int ValidationUtils::checkDisplayName(const QString& name) {
    if (name.contains(kDisplayNameNotAllowed)) {
        return Invalid;
    }
    const int length = name.simplified().size();
    if (length < kMinDisplayNameLength) {
        return TooShort;
    }
    return length > kMaxDisplayNameLength ? TooLong : Valid;
}

QString ValidationUtils::cleanupDisplayName(const QString& name) {
    if (name.isEmpty()) {
        return name;
    }
    QString cleaned = name;
    cleaned.remove(kDisplayNameNotAllowed);
    // An emoji cut at the limit goes as a whole.
    return withoutUnpairedSurrogates(cleaned.simplified().left(kMaxDisplayNameLength));
}

QString ValidationUtils::withoutUnpairedSurrogates(const QString& text) {
    QString kept;
    kept.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            kept.append(c);
            kept.append(text.at(++i));
        } else if (!c.isSurrogate()) {
            kept.append(c);
        }
    }
    return kept;
}

int ValidationUtils::checkEmail(const QString& email) {
    const QString address = email.trimmed();
    if (address.size() < kMinEmailLength) {
        return TooShort;
    }
    if (!address.contains(QLatin1Char('@')) || !address.contains(QLatin1Char('.'))) {
        return TooShort;
    }
    if (address.count(QLatin1Char('@')) > 1) {
        return Invalid;
    }
    if (address.size() > kMaxEmailLength) {
        return TooLong;
    }
    if (address.contains(QLatin1String(".."))) {
        return Invalid;
    }
    const int at = address.indexOf(QLatin1Char('@'));
    const QString local = address.left(at);
    const QString domain = address.mid(at + 1);
    if (local.size() < 2 || domain.size() < 2) {
        return TooShort;
    }
    const QStringList labels = domain.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (labels.size() < 2 || labels.last().size() < 2) {
        return TooShort;
    }
    if (!emailLocalPattern().match(local).hasMatch() ||
        !emailDomainPattern().match(domain).hasMatch()) {
        return Invalid;
    }
    return Valid;
}

}  // namespace CoreApi
