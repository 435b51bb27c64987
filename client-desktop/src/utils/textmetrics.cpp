/*
 * Answers size questions about the current text from a QFontMetricsF kept in step with the font.
 * The setters drop unchanged values, store the new one, then emit their own signal followed by
 * metricsChanged; the getters compute on every call, so nothing cached can go stale. getWords()
 * works apart from the text and elide properties: it uses its arguments, the font and the
 * overridable measuring and ending methods.
 */
#include "utils/textmetrics.h"

#include <algorithm>

namespace {

const QChar kLineBreak(0x000A);
const QChar kBlank(0x0020);

}  // namespace

// metrics_ is built from font_, which relies on font_ being declared before it in the class.
TextMetrics::TextMetrics(QObject* parent) : QObject(parent), metrics_(font_) {}

void TextMetrics::setFont(const QFont& font) {
    if (font == font_) {
        return;
    }
    font_ = font;
    // Replaced before the signals go out, so a handler that reads a width already gets the new
    // font's.
    metrics_ = QFontMetricsF(font_);
    emit fontChanged();
    emit metricsChanged();
}

void TextMetrics::setText(const QString& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    emit textChanged();
    emit metricsChanged();
}

void TextMetrics::setElide(Qt::TextElideMode elide) {
    if (elide == elide_) {
        return;
    }
    elide_ = elide;
    emit elideChanged();
    emit metricsChanged();
}

void TextMetrics::setElideWidth(double width) {
    // A NaN on either side compares unequal, so it counts as a change.
    if (width == elideWidth_) {
        return;
    }
    elideWidth_ = width;
    emit elideWidthChanged();
    emit metricsChanged();
}

// Each line is measured on its own and the widest wins. This uses the font metrics directly, so an
// overridden getStringWidth() doesn't affect it.
double TextMetrics::advanceWidth() const {
    if (text_.isEmpty()) {
        return 0;
    }
    double widest = 0;
    for (const QString& line : text_.split(kLineBreak)) {
        widest = std::max(widest, metrics_.horizontalAdvance(line));
    }
    return widest;
}

double TextMetrics::lastLineAdvanceWidth() const {
    if (text_.isEmpty()) {
        return 0;
    }
    // Without a break lastIndexOf() gives -1 and mid(0) is the whole text. A text ending in a
    // break has an empty last line of width 0, which the base fixupWidth() leaves at 0.
    const int lastBreak = text_.lastIndexOf(kLineBreak);
    double width = metrics_.horizontalAdvance(text_.mid(lastBreak + 1));
    fixupWidth(&width);
    return width;
}

QRectF TextMetrics::boundingRect() const {
    return metrics_.boundingRect(text_);
}

double TextMetrics::width() const {
    return boundingRect().width();
}

double TextMetrics::height() const {
    return boundingRect().height();
}

QRectF TextMetrics::tightBoundingRect() const {
    return metrics_.tightBoundingRect(text_);
}

QString TextMetrics::elidedText() const {
    return metrics_.elidedText(text_, elide_, elideWidth_);
}

QSizeF TextMetrics::size() const {
    // With no flags set, line breaks in the text start new lines, so the height covers them all.
    return metrics_.size(0, text_);
}

double TextMetrics::getStringWidth(const QString& text) const {
    return metrics_.horizontalAdvance(text);
}

QString TextMetrics::getEnding() const {
    return QStringLiteral(" ...");
}

void TextMetrics::fixupWidth(double* width) const {
    // Room for the cursor and rounding at the end of the last line.
    if (*width > 0) {
        *width += 4;
    }
}

QString TextMetrics::getWords(double maxWidth, const QString& input, int maxLines,
                              double lastLineExtraCut) const {
    // Breaks and runs of whitespace become single blanks, so a blank is the only separator the
    // loop has to look for.
    const QString text = input.simplified();
    const QString ending = getEnding();
    const double endingWidth = getStringWidth(ending);
    QString result;
    if (maxLines < 1) {
        return result;
    }

    int position = 0;
    double available = maxWidth;
    for (int lineNumber = 0; lineNumber < maxLines; ++lineNumber) {
        const bool lastLine = lineNumber == maxLines - 1;
        QString line;
        bool filled = false;
        if (lastLine) {
            available -= lastLineExtraCut;
            QString rest = text.mid(position);
            if (rest.startsWith(kBlank)) {
                rest.remove(0, 1);
            }
            // The whole remainder is tried first, so text that fits isn't shortened to make room
            // for an ending it doesn't need.
            if (getStringWidth(rest) <= available) {
                line = rest;
                filled = true;
            }
        }
        if (!filled) {
            while (position < text.size()) {
                // Searching from position + 1 keeps the separating blank at the front of the next
                // word: "ab cd" gives "ab", then " cd". The blank is dropped when the word opens a
                // line.
                int wordEnd = text.indexOf(kBlank, position + 1);
                if (wordEnd < 0) {
                    wordEnd = text.size();
                }
                QString word = text.mid(position, wordEnd - position);
                if (line.isEmpty() && word.startsWith(kBlank)) {
                    word.remove(0, 1);
                }
                const double measure = getStringWidth(line + word);
                const bool lastWord = wordEnd == text.size();
                // Room for the ending is checked before a word is accepted. With every character 1
                // wide, the ending 4 and 10 available, "aaa bbb ccc ddd" on one line takes "aaa"
                // (3 + 4), refuses " bbb" (7 + 4) and gives "aaa ...".
                if (lastLine && !lastWord && available < measure + endingWidth) {
                    line += ending;
                    break;
                }
                if (available < measure) {
                    break;
                }
                line += word;
                position = wordEnd;
            }
        }
        // Stops once the words run out, so no empty lines are appended. The shortcut above leaves
        // position alone, but it is taken only on the last line, where the loop ends anyway.
        const bool exhausted = position >= text.size();

        if (result.isEmpty()) {
            result = line;
        } else {
            result += kLineBreak + line;
        }
        if (exhausted) {
            break;
        }
    }
    return result;
}
