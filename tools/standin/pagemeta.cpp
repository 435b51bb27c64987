#include "pagemeta.h"

#include <QHash>
#include <array>
#include <climits>

namespace nuvaro {
namespace standin {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

int findCaseless(const QByteArray& text, const char* needle, int from, int end) {
    const int length = int(qstrlen(needle));
    for (int i = from; i + length <= end; ++i) {
        int k = 0;
        while (k < length && lower(text.at(i + k)) == needle[k]) ++k;
        if (k == length) return i;
    }
    return -1;
}

QString decodeReferences(const QString& text) {
    static const QHash<QString, QChar> named{
        {QStringLiteral("amp"), QLatin1Char('&')},   {QStringLiteral("lt"), QLatin1Char('<')},
        {QStringLiteral("gt"), QLatin1Char('>')},    {QStringLiteral("quot"), QLatin1Char('"')},
        {QStringLiteral("apos"), QLatin1Char('\'')}, {QStringLiteral("nbsp"), QChar(0x00A0)},
    };
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const int semicolon = c == QLatin1Char('&') ? text.indexOf(QLatin1Char(';'), i + 1) : -1;
        // References are short; a lone ampersand stays as it is.
        if (semicolon < 0 || semicolon - i > 10) {
            out.append(c);
            continue;
        }
        const QString name = text.mid(i + 1, semicolon - i - 1);
        if (name.startsWith(QLatin1Char('#'))) {
            bool ok = false;
            const bool hex = name.size() > 1 && (name.at(1) == QLatin1Char('x') ||
                                                  name.at(1) == QLatin1Char('X'));
            uint code = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
            if (!ok) {
                out.append(c);
                continue;
            }
            if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
                code = 0xFFFD;
            }
            out.append(QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1));
        } else if (named.contains(name)) {
            out.append(named.value(name));
        } else {
            out.append(c);
            continue;
        }
        i = semicolon;
    }
    return out;
}

// References decoded, control characters and runs of white space made one blank, trimmed, cut.
QString cleanText(const QByteArray& raw, int maxLength) {
    const QString decoded = decodeReferences(QString::fromUtf8(raw));
    QString out;
    out.reserve(decoded.size());
    bool blank = false;
    for (const QChar c : decoded) {
        if (c.isSpace() || c.category() == QChar::Other_Control) {
            blank = !out.isEmpty();
            continue;
        }
        if (blank) {
            out.append(QLatin1Char(' '));
            blank = false;
        }
        out.append(c);
    }
    if (out.size() > maxLength) {
        out.truncate(maxLength);
        // Never half a surrogate pair, nor a blank left at the end.
        if (out.at(out.size() - 1).isHighSurrogate()) out.chop(1);
        while (!out.isEmpty() && out.at(out.size() - 1) == QLatin1Char(' ')) out.chop(1);
    }
    return out;
}

struct Tag {
    QByteArray name;
    QHash<QByteArray, QByteArray> attributes;
    // Just past the tag's '>' (or the end of the input).
    int end = 0;
};

// The tag whose name starts at from; attributes after the first of each name are ignored.
Tag readTag(const QByteArray& html, int from, int end) {
    Tag tag;
    int i = from;
    while (i < end && !isBlank(html.at(i)) && html.at(i) != '>' && html.at(i) != '/') {
        tag.name.append(lower(html.at(i++)));
    }
    while (i < end) {
        while (i < end && (isBlank(html.at(i)) || html.at(i) == '/')) ++i;
        if (i >= end) break;
        if (html.at(i) == '>') {
            ++i;
            break;
        }
        QByteArray name;
        while (i < end && !isBlank(html.at(i)) && html.at(i) != '=' && html.at(i) != '>' &&
               html.at(i) != '/') {
            name.append(lower(html.at(i++)));
        }
        if (name.isEmpty()) name.append(html.at(i++));
        while (i < end && isBlank(html.at(i))) ++i;
        QByteArray value;
        if (i < end && html.at(i) == '=') {
            ++i;
            while (i < end && isBlank(html.at(i))) ++i;
            if (i < end && (html.at(i) == '"' || html.at(i) == '\'')) {
                const char quote = html.at(i++);
                const int close = html.indexOf(quote, i);
                const int stop = (close < 0 || close >= end) ? end : close;
                value = html.mid(i, stop - i);
                i = stop < end ? stop + 1 : end;
            } else {
                const int start = i;
                while (i < end && !isBlank(html.at(i)) && html.at(i) != '>') ++i;
                value = html.mid(start, i - start);
            }
        }
        if (!tag.attributes.contains(name)) tag.attributes.insert(name, value);
    }
    tag.end = i;
    return tag;
}

enum Field { Title, Description, Image, FieldCount };

struct Key {
    const char* name;
    Field field;
    int rank;
};

// Lower rank wins; the first tag of a rank wins within it.
constexpr Key kKeys[] = {
    {"og:title", Title, 0},
    {"twitter:title", Title, 1},
    {"og:description", Description, 0},
    {"twitter:description", Description, 1},
    {"description", Description, 2},
    {"og:image", Image, 0},
    {"og:image:url", Image, 0},
    {"og:image:secure_url", Image, 1},
    {"twitter:image", Image, 2},
    {"twitter:image:src", Image, 2},
};

constexpr int kMaxLength[FieldCount] = {kPageMetaMaxTitle, kPageMetaMaxDescription,
                                        kPageMetaMaxImage};

}  // namespace

std::optional<PageMeta> readPageMeta(const QByteArray& html) {
    const int end = qMin(html.size(), kPageMetaMaxInput);
    std::array<QString, FieldCount> values;
    std::array<int, FieldCount> ranks;
    ranks.fill(INT_MAX);
    int i = 0;
    while (i < end) {
        const int open = html.indexOf('<', i);
        if (open < 0 || open >= end) break;
        if (html.mid(open, 4) == "<!--") {
            const int close = html.indexOf("-->", open + 4);
            i = (close < 0 || close >= end) ? end : close + 3;
            continue;
        }
        const Tag tag = readTag(html, open + 1, end);
        i = qMax(tag.end, open + 1);
        // Their text is not markup: a meta tag written inside is none.
        if (tag.name == "script" || tag.name == "style" || tag.name == "textarea") {
            const QByteArray closing = "</" + tag.name;
            const int close = findCaseless(html, closing.constData(), i, end);
            i = close < 0 ? end : close;
            continue;
        }
        if (tag.name != "meta") continue;
        const QByteArray key =
            tag.attributes.value("property", tag.attributes.value("name")).trimmed().toLower();
        if (!tag.attributes.contains("content")) continue;
        for (const Key& known : kKeys) {
            if (key != known.name || known.rank >= ranks[known.field]) continue;
            const QString text = cleanText(tag.attributes.value("content"), kMaxLength[known.field]);
            if (!text.isEmpty()) {
                values[known.field] = text;
                ranks[known.field] = known.rank;
            }
        }
    }
    if (values[Title].isEmpty() && values[Description].isEmpty() && values[Image].isEmpty()) {
        return std::nullopt;
    }
    return PageMeta{values[Title], values[Description], values[Image]};
}

}  // namespace standin
}  // namespace nuvaro
