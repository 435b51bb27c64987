/*
 * Static helpers that convert between plain text and HTML, prepare names for display and decide
 * whether typed text is input. They keep no state that changes between calls. Translated fallbacks
 * are looked up on each call, so they follow the translators installed at that moment.
 */
#include "utils/textutils.h"

#include <QCoreApplication>
#include <QTextDocumentFragment>
#include <QVector>
#include <algorithm>

#include "core/utils/stringutils.h"

// Both values go into a single arg() call, which substitutes them in one pass; with chained calls
// a "%2" inside the href would be taken for a placeholder.
QString TextUtils::makeHtmlReference(const QString& href, const QString& text) {
    static const QString pattern = QStringLiteral("<a href=\"%1\">%2</a>");
    // toHtmlEscaped covers the double quote, so the href stays one attribute value.
    return pattern.arg(href.toHtmlEscaped(), text.toHtmlEscaped());
}

QString TextUtils::htmlToPlainText(const QString& html) {
    return QTextDocumentFragment::fromHtml(html).toPlainText();
}

QString TextUtils::isolatedInSentence(const QString& text) {
    const auto turnsTheSentence = [](QChar c) {
        const QChar::Direction direction = c.direction();
        return stringutils::isBidiControl(c) || direction == QChar::DirR ||
               direction == QChar::DirAL;
    };
    // Empty text passes this test too and comes back without isolates.
    if (std::none_of(text.cbegin(), text.cend(), turnsTheSentence)) {
        return text;
    }
    return QChar(0x2068) + text + QChar(0x2069);
}

QChar TextUtils::directionMark(bool rightToLeft) {
    return QChar(rightToLeft ? 0x200F : 0x200E);
}

QChar TextUtils::getPasswordHiddenChar() {
    return QChar(0x2022);
}

QString TextUtils::getPasswordHiddenText() {
    static const QString text(10, getPasswordHiddenChar());
    return text;
}

QString TextUtils::getDefaultChatName() {
    return QCoreApplication::translate("QObject", "No name");
}

bool TextUtils::isAcceptableInput(const QString& text, int modifiers) {
    if (text.isEmpty()) {
        return false;
    }
    const QChar first = text.at(0);
    // Joiners and directional marks come with whatever is held.
    if (first.category() == QChar::Other_Format) {
        return true;
    }
    // Shift is masked out, so Ctrl+Shift is refused like Ctrl, while Ctrl+Alt still differs from
    // plain Ctrl and goes on to the character test.
    if ((modifiers & ~int(Qt::ShiftModifier)) == int(Qt::ControlModifier)) {
        return false;
    }
    // isPrint() refuses control characters, such as those from Enter or Escape, but also
    // private-use ones, which are therefore let in separately.
    return first.isPrint() || first.category() == QChar::Other_PrivateUse;
}

QString TextUtils::getInitialLetters(const QString& name, int maxCount) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        return QCoreApplication::translate("QObject", "NN");
    }
    QString letters;
    // Skipping empty parts guarantees that at(0) exists even with double blanks. The references
    // point into trimmed, which must outlive them. "anna maria lee" gives "AM" for a maxCount of 2
    // and "AML" for 0.
    const QVector<QStringRef> words = trimmed.splitRef(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QStringRef& word : words) {
        letters += word.at(0).toUpper();
        if (maxCount > 0 && letters.size() >= maxCount) {
            break;
        }
    }
    return letters;
}
