#include "textentityutils.h"

#include "core/utils/core_config.h"

#include <QRegularExpression>
#include <QStringList>

#include <functional>

namespace {

// A part of the text that no entity covers yet; end is exclusive.
struct TextRange {
    int begin = 0;
    int end = 0;
};

// Allowed right before or after a detected entity, besides white space.
const QChar validBoundaryChar[] = {
    QChar(0),         QLatin1Char('"'), QLatin1Char('\''), QLatin1Char(':'), QLatin1Char(';'),
    QLatin1Char('.'), QLatin1Char(','), QLatin1Char('!'),  QLatin1Char('?'), QLatin1Char('|'),
    QLatin1Char('>'), QLatin1Char('<'), QLatin1Char('+'),  QLatin1Char('&'), QLatin1Char('*'),
    QLatin1Char('('), QLatin1Char('{'), QLatin1Char('['),
};

// Never kept at the end of a detected entity.
const QChar punctuationCharacters[] = {
    QLatin1Char('.'), QLatin1Char(','), QLatin1Char('!'), QLatin1Char('?'), QLatin1Char(':'),
    QLatin1Char(';'), QLatin1Char('<'), QLatin1Char('>'), QLatin1Char('"'), QLatin1Char('\''),
};

const QPair<QChar, QChar> brackets[] = {
    {QLatin1Char('('), QLatin1Char(')')},
    {QLatin1Char('{'), QLatin1Char('}')},
    {QLatin1Char('['), QLatin1Char(']')},
};

template <typename T, std::size_t N>
bool contains(const T (&table)[N], QChar c) {
    for (const T& entry : table) {
        if (entry == c) {
            return true;
        }
    }
    return false;
}

bool isAcceptableBoundaryChar(QChar c) {
    // isSpace: tab to carriage return, space, U+0085, U+00A0 and the Unicode separators.
    return contains(validBoundaryChar, c) || c.isSpace();
}

bool isSuspiciousLastChar(const QString& match) {
    const QChar last = match.at(match.size() - 1);
    if (contains(punctuationCharacters, last)) {
        return true;
    }
    for (const auto& pair : brackets) {
        if (last == pair.second && match.count(pair.second) > match.count(pair.first)) {
            return true;
        }
    }
    return false;
}

// The POSIX classes match ASCII only: no Unicode-properties option on these expressions.
const QRegularExpression& webUrlExpression() {
    static const QRegularExpression expression(
        QStringLiteral("((?:http|https|smb|ftp|") + Config::internalScheme() +
            QStringLiteral(
                R"re()://|mailto:)((?:[^/: \t]+:)?[^/ \t@]+@)?[[:alnum:]\p{L}]{1}[[:word:]\p{L}\-.]{0,}[[:alnum:]\p{L}]{1,}(:[[:digit:]]{1,5})?((/[[:word:]\p{L}\-./&()%+:\{\}\[\]]{1,})?[[:word:]\p{L}()/\{\}]{1,})?(\?([[:word:]\-]{1,}=([[:word:]\-~%$'()\*+=\p{L}()\{\}/!.,;:@?%]){0,})?(&{1,}[[:word:]\-]{1,}=([[:word:]\-~%$'()\*+=\p{L}()\{\}/!.,;:@?%]){0,}){0,})?(#[[:word:]\-~%$&'()\*+=\p{L}()\{\}/!.,;:@?]{0,})?)re"),
        QRegularExpression::CaseInsensitiveOption);
    return expression;
}

const QRegularExpression& telUrlExpression() {
    static const QRegularExpression expression(QStringLiteral(R"re(tel:\+[[:digit:]]{8,15})re"),
                                               QRegularExpression::CaseInsensitiveOption);
    return expression;
}

const QRegularExpression& phoneAutolinkExpression() {
    static const QRegularExpression expression(QStringLiteral(
        R"re(((?:[+][[:digit:]]{8,15})|(?:[+](?:[[:digit:]]{1,3} ?\([[:digit:]]{1,3}\) ?)?[[:digit:]]{1,3}(?:[- ][[:digit:]]{1,6}){2,4})))re"));
    return expression;
}

const QRegularExpression& emailAutolinkExpression() {
    static const QRegularExpression expression(QStringLiteral(
        R"re((?:[[:alnum:]]{1,}(?:[-.\+!%'][[:alnum:]]{1,})*@[[:alnum:]\p{L}]{1}[[:word:]\p{L}\-.]{0,}[[:alnum:]\p{L}]{1,}))re"));
    return expression;
}

// Finds the expression in the free ranges and cuts every accepted match out of them.
void findEntityHelper(const QString& text, QList<TextRange>& ranges, QRegularExpression expression,
                      const std::function<void(int, int)>& onMatch) {
    for (int i = 0; i < ranges.size(); ++i) {
        const int rangeBegin = ranges.at(i).begin;
        const int rangeEnd = ranges.at(i).end;
        int start = rangeBegin;
        while (rangeEnd - start >= 5) {
            const int from = qBound(0, start, text.size());
            const int to = qBound(0, rangeEnd, text.size());
            const QRegularExpressionMatch match = expression.match(text.midRef(from, to - from));
            if (!match.hasMatch() || match.capturedLength() == 0) {
                break;
            }
            const int s = from + match.capturedStart();
            const int length = match.capturedLength();
            const int e0 = s + length;
            const QChar before = s > 0 ? text.at(s - 1) : QChar(0);
            const QChar after = e0 < text.size() ? text.at(e0) : QChar(0);
            if (!isAcceptableBoundaryChar(before) || !isAcceptableBoundaryChar(after)) {
                start += length;
                continue;
            }

            QString matched = text.mid(s, length);
            while (!matched.isEmpty() && isSuspiciousLastChar(matched)) {
                matched.chop(1);
            }
            const int e = s + matched.size();
            onMatch(s, e);

            if (s == rangeBegin && e - s == rangeEnd - rangeBegin) {
                ranges.removeAt(i);
                --i;
                break;
            }
            if (s == rangeBegin) {
                ranges[i] = TextRange{e, rangeEnd};
            } else {
                ranges[i] = TextRange{start, s};
                if (e != rangeEnd) {
                    ranges.insert(i + 1, TextRange{e, rangeEnd});
                    ++i;
                }
            }
            start = e;
        }
    }
}

}  // namespace

namespace TextEntityUtils {

QList<TextEntity> detectEntities(const QString& text, const QList<TextEntity>& entities) {
    QList<TextEntity> result = entities;
    TextEntity::sort(&result);

    QList<TextRange> ranges;
    int cursor = 0;
    for (const TextEntity& entity : result) {
        // A reversed range covers nothing; taking its end as the cursor would open a free
        // range over text already handed out, and what lies there would be detected twice.
        if (entity.end < entity.begin) {
            continue;
        }
        if (entity.begin > cursor) {
            ranges.append(TextRange{cursor, entity.begin});
        }
        cursor = entity.end;
    }
    if (cursor < text.size()) {
        ranges.append(TextRange{cursor, text.size()});
    }

    const auto adder = [&result](TextEntity::Type type) {
        return [&result, type](int begin, int end) { result.append(TextEntity(type, begin, end)); };
    };
    findEntityHelper(text, ranges, webUrlExpression(), adder(TextEntity::InlineUrl));
    findEntityHelper(text, ranges, telUrlExpression(), adder(TextEntity::InlineUrl));
    findEntityHelper(text, ranges, phoneAutolinkExpression(), adder(TextEntity::PhoneNumber));
    findEntityHelper(text, ranges, emailAutolinkExpression(), adder(TextEntity::Email));

    TextEntity::sort(&result);
    return result;
}

}  // namespace TextEntityUtils

namespace {

// The schemes that detection turns into links; nothing else may become one.
bool isLinkScheme(const QString& link) {
    static const QStringList schemes{QStringLiteral("http:"),
                                     QStringLiteral("https:"),
                                     QStringLiteral("smb:"),
                                     QStringLiteral("ftp:"),
                                     QStringLiteral("mailto:"),
                                     QStringLiteral("tel:"),
                                     Config::internalScheme() + QLatin1Char(':')};
    for (const QString& scheme : schemes) {
        if (link.startsWith(scheme, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

QString runChain(const QString& piece, const TextEntity& entity,
                 const QList<TextEntityUtils::ProcessingFunction>& functions) {
    QString result = piece;
    for (const TextEntityUtils::ProcessingFunction function : functions) {
        result = function(result, entity);
    }
    return result;
}

}  // namespace

namespace TextEntityUtils {

QString processText(const QString& text, const QList<TextEntity>& entities,
                    const QList<ProcessingFunction>& functions) {
    const TextEntity plain;
    if (entities.isEmpty()) {
        return runChain(text, plain, functions);
    }
    QString result;
    int cursor = 0;
    for (const TextEntity& entity : entities) {
        if (entity.begin > cursor) {
            result += runChain(text.mid(cursor, entity.begin - cursor), plain, functions);
        }
        result += runChain(text.mid(entity.begin, entity.end - entity.begin), entity, functions);
        cursor = entity.end;
    }
    if (cursor < text.size()) {
        result += runChain(text.mid(cursor), plain, functions);
    }
    return result;
}

QString makeHtmlReference(const QString& text, const QString& link) {
    QString href = link;
    href.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(href, text);
}

QString makeHtmlBold(const QString& text) {
    return QStringLiteral("<b>%2</b>").arg(text);
}

QString makeHtmlItalic(const QString& text) {
    return QStringLiteral("<i>%2</i>").arg(text);
}

QString HtmlEscapeFunction(const QString& piece, const TextEntity&) {
    return piece.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"));
}

QString HtmlUrlProcessingFunction(const QString& piece, const TextEntity& entity) {
    switch (entity.type) {
        case TextEntity::InlineUrl:
            // Received lists name their own ranges: the text must still be a link.
            return isLinkScheme(piece) ? makeHtmlReference(piece, piece) : piece;
        case TextEntity::TextUrl: {
            const QString url = entity.url();
            return isLinkScheme(url) ? makeHtmlReference(piece, url.toHtmlEscaped()) : piece;
        }
        default:
            return piece;
    }
}

QString HtmlEmailPhoneProcessingFunction(const QString& piece, const TextEntity& entity) {
    switch (entity.type) {
        case TextEntity::PhoneNumber: {
            static const QRegularExpression separators(QStringLiteral(R"re([- \(\)])re"));
            return makeHtmlReference(piece,
                                     QStringLiteral("tel:") + QString(piece).remove(separators));
        }
        case TextEntity::Email:
            return makeHtmlReference(piece, QStringLiteral("mailto:") + piece);
        default:
            return piece;
    }
}

QString HtmlCharacterFormatProcessingFunction(const QString& piece, const TextEntity& entity) {
    switch (entity.type) {
        case TextEntity::Bold:
            return makeHtmlBold(piece);
        case TextEntity::Italic:
            return makeHtmlItalic(piece);
        default:
            return piece;
    }
}

}  // namespace TextEntityUtils
