/*
 * Edits the rich text of an editor in a QTextDocument, where links, mentions, bold and italic
 * exist as character formats on ranges of text. Keys and pastes bring the editor's caret and
 * anchor and end in insertInput or deleteSelection, which drop the mentions they damage, change
 * the text and then renew links whose target is made of their text. New links and completed
 * mentions meet in replaceWithLinkInternal. setTextWithEntities turns an entity list into formats,
 * and getTextEntitiesData reads formats back into a list. Edits of several steps share one edit
 * block, so that they are undone together.
 */
#include "utils/textdocumentextension.h"

#include <QBrush>
#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QKeySequence>
#include <QLoggingCategory>
#include <QMimeData>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QVector>

#include "services/applinkservice.h"
#include "utils/textentitiesexporter.h"
#include "utils/textutils.h"

// Debug lines reach the unencrypted log file: they carry positions, lengths and the operation,
// never what the user typed, a target or a name.
Q_LOGGING_CATEGORY(lcTextDocumentExtension, "app.textdocumentextension", QtWarningMsg)

namespace {

// Typed pairs and the one character that takes their place. No key is the end of another, so at
// most one can match the text before the caret and the unordered walk over the hash in insertInput
// gives a definite result.
const QHash<QString, QString>& PossibleReplacements() {
    static const QString emDash = QStringLiteral("\u2014");
    static const QString leftAngleQuotationMark = QStringLiteral("\u00AB");
    static const QString rightAngleQuotationMark = QStringLiteral("\u00BB");
    static const QHash<QString, QString> replacements = {
        {QStringLiteral("--"), emDash},
        {QStringLiteral("<<"), leftAngleQuotationMark},
        {QStringLiteral(">>"), rightAngleQuotationMark},
    };
    return replacements;
}

// Text that may stand against a mention without merging into it.
bool isAcceptableBoundaryChar(const QChar& c) {
    // Zero is in the list because QTextDocument::characterAt returns it for a position outside the
    // document, so the end of the text counts as a boundary. The separator between paragraphs
    // passes as a space. A letter or digit does not pass.
    static const QVector<QChar> validBoundaryChar = {
        QChar(0),         QLatin1Char(':'), QLatin1Char(';'), QLatin1Char('.'), QLatin1Char(','),
        QLatin1Char('!'), QLatin1Char('?'), QLatin1Char('|'), QLatin1Char('>'), QLatin1Char('<'),
        QLatin1Char('+'), QLatin1Char('('), QLatin1Char(')')};
    return c.isSpace() || validBoundaryChar.contains(c);
}

// Schemes a received link may carry; anything else could dress an action of the application
// up as an ordinary link.
bool isWebLinkScheme(const QString& url) {
    // A text without a scheme yields an empty one and is refused, so a caller that accepts bare
    // addresses has to put the scheme in front before asking.
    const QString scheme = QUrl(url, QUrl::TolerantMode).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           scheme == QLatin1String("mailto") || scheme == QLatin1String("tel");
}

// Whether position falls between the two halves of a surrogate pair.
bool splitsSurrogatePair(const QTextDocument& document, int position) {
    // characterAt(position) is the character after the position. With a pair at 4 and 5, position
    // 5 splits it, while 4 and 6 do not.
    return position > 0 && document.characterAt(position).isLowSurrogate() &&
           document.characterAt(position - 1).isHighSurrogate();
}

// Plain numbers copied out of a fragment, so that they stay usable while formats change and
// fragments merge.
struct Range {
    int position;
    int length;
};

// How the target of a link is made of its text; Web is an address written without its scheme,
// as the link editor completes it.
enum class LinkOfText { Itself, Mail, Phone, Web };

// Builds the target when a mail or phone entity is loaded, recognises it in textLinkTargets and
// rebuilds it in followTextLinks. All of them have to agree on the result to the letter, or an
// edited link would no longer be known as one made of its text.
QString targetOfText(LinkOfText kind, const QString& text) {
    switch (kind) {
        case LinkOfText::Web:
            return QStringLiteral("http://") + text;
        case LinkOfText::Mail:
            return QStringLiteral("mailto:") + text;
        case LinkOfText::Phone: {
            // Spaces, hyphens and parentheses go, everything else stays: "12-34 (5)" becomes
            // "tel:12345".
            static const QRegularExpression separators(QStringLiteral("[- \\(\\)]"));
            return QStringLiteral("tel:") + QString(text).remove(separators);
        }
        case LinkOfText::Itself:
            break;
    }
    return text;
}

// Link fragments in a row with one target: one link, whatever formats split it.
struct LinkRun {
    int position;
    // One past the last character, so end - position is the length.
    int end;
    QString target;
    QString text;
};

}  // namespace

// The target may sit in either of two properties, depending on whether links were enabled when the
// format was made. Code that wants a target has to come through here, or it would miss the links
// made while they were disabled. A format with neither property gives an empty string.
QString getAnchorHref(const QTextCharFormat& format) {
    if (format.hasProperty(TextDocumentExtension::HiddenAnchorHref)) {
        return format.stringProperty(TextDocumentExtension::HiddenAnchorHref);
    }
    return format.stringProperty(QTextFormat::AnchorHref);
}

// Takes back what makeLinkFormat sets, and both places a target can be in. The caller has to write
// the result with setCharFormat: a merge adds and overwrites properties but cannot remove one.
void clearAnchorFormat(QTextCharFormat* format) {
    format->clearProperty(QTextFormat::IsAnchor);
    format->clearProperty(QTextFormat::AnchorHref);
    format->clearProperty(QTextFormat::ForegroundBrush);
    format->clearProperty(QTextFormat::TextUnderlineStyle);
    format->clearProperty(TextDocumentExtension::HiddenAnchorHref);
}

// A mention is a link with two more properties, so both layers go. Bold and italic stay.
void clearMentionFormat(QTextCharFormat* format) {
    format->clearProperty(TextDocumentExtension::MentionText);
    format->clearProperty(TextDocumentExtension::IsMention);
    clearAnchorFormat(format);
}

namespace {

// The links of the blocks from the one holding from to the one holding to that reach into
// [from, to].
QVector<LinkRun> linkRunsAround(const QTextDocument& document, int from, int to) {
    // All runs of the blocks are built first and filtered afterwards, because a run that reaches
    // into the range may begin well before it. With a link at 10 to 14 whose second half is bold,
    // the fragments 10-12 and 12-14 join into one run, and asking for 13 to 13 returns the whole
    // of it.
    QVector<LinkRun> runs;
    for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        // Starts anew in each block, so a link does not run on across a paragraph break even when
        // the target is the same on both sides.
        bool open = false;
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            // Mentions and anchors without a target count as plain text here and end the run
            // before them.
            const QString target = format.boolProperty(QTextFormat::IsAnchor) &&
                                           !format.boolProperty(TextDocumentExtension::IsMention)
                                       ? getAnchorHref(format)
                                       : QString();
            const int end = fragment.position() + fragment.length();
            if (target.isEmpty()) {
                open = false;
            } else if (open && runs.last().target == target) {
                runs.last().end = end;
                runs.last().text += fragment.text();
            } else {
                runs.append({fragment.position(), end, target, fragment.text()});
                open = true;
            }
        }
    }
    QVector<LinkRun> touched;
    for (const LinkRun& run : qAsConst(runs)) {
        // Both ends are inclusive: a link that only touches the range counts, since a character
        // typed right behind it can take on its format and become part of it.
        if (run.end >= from && run.position <= to) {
            touched.append(run);
        }
    }
    return touched;
}

}  // namespace

TextDocumentExtension::TextDocumentExtension(QObject* parent) : QObject(parent) {}

TextDocumentExtension::~TextDocumentExtension() = default;

QQuickItem* TextDocumentExtension::target() const {
    return target_.data();
}

// The path leads from the item's textDocument property through QQuickTextDocument to the
// QTextDocument. A null item, or one without such a property, detaches the current document.
// targetChanged goes out before the document is switched, so a slot called directly still finds
// the former one in textDocument().
void TextDocumentExtension::setTarget(QQuickItem* item) {
    target_ = item;
    emit targetChanged();
    QTextDocument* document = nullptr;
    if (item) {
        auto* quickDocument =
            qobject_cast<QQuickTextDocument*>(item->property("textDocument").value<QObject*>());
        if (quickDocument) {
            document = quickDocument->textDocument();
        }
    }
    setTextDocument(document);
}

QTextDocument* TextDocumentExtension::textDocument() const {
    return document_.data();
}

// A width set earlier is handed to the new document here, because setTextWidth reaches only the
// document present at the time of its call.
void TextDocumentExtension::setTextDocument(QTextDocument* document) {
    document_ = document;
    if (document_) {
        document_->setTextWidth(textWidth_);
    }
}

// Takes effect for formats made from now on. Text already coloured keeps its brush, as the colour
// is copied into the format.
void TextDocumentExtension::setHighlightColor(const QColor& color) {
    if (highlightColor_ != color) {
        highlightColor_ = color;
        emit highlightColorChanged();
    }
}

void TextDocumentExtension::setLinkColor(const QColor& color) {
    if (linkColor_ != color) {
        linkColor_ = color;
        emit linkColorChanged();
    }
}

// Decides where setAnchorHref puts the targets it writes next. Existing formats are not moved from
// one property to the other, so a document may hold both kinds, which getAnchorHref allows for.
void TextDocumentExtension::setLinksEnabled(bool enabled) {
    if (linksEnabled_ != enabled) {
        linksEnabled_ = enabled;
        emit linksEnabledChanged();
    }
}

void TextDocumentExtension::setTextWidth(double width) {
    // A width that differs only by rounding is taken as the same, which spares the signal and
    // another layout of the document.
    if (qFuzzyCompare(textWidth_, width)) {
        return;
    }
    textWidth_ = width;
    emit textWidthChanged();
    if (document_) {
        document_->setTextWidth(width);
    }
}

bool TextDocumentExtension::componentIsCompleted() const {
    return true;
}

// The visible caret belongs to the item, not to the cursors made here, so moving it goes through
// the item's property.
void TextDocumentExtension::setEditorCursorPosition(int position) {
    if (target_) {
        target_->setProperty("cursorPosition", position);
    }
}

void TextDocumentExtension::clearUndoRedoStacks() {
    if (document_) {
        document_->clearUndoRedoStacks();
    }
}

// Qt treats AnchorHref as a link that can be followed. With links disabled the target goes into a
// property Qt does not look at, so the text is no live link but its target is not lost. An empty
// target becomes an invalid QVariant, which makes setProperty remove the property instead of
// storing an empty string.
void TextDocumentExtension::setAnchorHref(QTextCharFormat* format, const QString& href) const {
    const QVariant value = href.isEmpty() ? QVariant() : QVariant(href);
    format->setProperty(linksEnabled_ ? int(QTextFormat::AnchorHref) : int(HiddenAnchorHref),
                        value);
}

// The base carries what has to survive beside the link, such as the mention properties from
// completeMention. Underline, colour and anchor of the base are overwritten.
QTextCharFormat TextDocumentExtension::makeLinkFormat(const QTextCharFormat& base,
                                                      const QString& href) const {
    QTextCharFormat format = base;
    format.setUnderlineStyle(QTextCharFormat::NoUnderline);
    format.setForeground(QBrush(linkColor_));
    format.setAnchor(true);
    setAnchorHref(&format, href);
    return format;
}

// Needs a document. The anchor is set first and the position second, so the direction of the
// selection is kept: caret 3 and anchor 8 select 3 to 8 with the position at 3.
QTextCursor TextDocumentExtension::makeCursor(int cursorPosition, int anchorPosition) const {
    QTextCursor cursor(document_);
    if (cursorPosition == anchorPosition) {
        cursor.setPosition(cursorPosition);
    } else {
        cursor.setPosition(anchorPosition);
        cursor.setPosition(cursorPosition, QTextCursor::KeepAnchor);
    }
    return cursor;
}

void TextDocumentExtension::updateFontStyle(int, int) {}

// ---- Bold and italic

void TextDocumentExtension::toggleBold(int cursorPosition, int anchorPosition) {
    toggleProperty(QTextFormat::FontWeight, cursorPosition, anchorPosition);
}

void TextDocumentExtension::toggleItalic(int cursorPosition, int anchorPosition) {
    toggleProperty(QTextFormat::FontItalic, cursorPosition, anchorPosition);
}

// Works in three steps: choose one value for the whole range, widen the range over mentions it
// cuts into, then merge the value on. A mixed range therefore becomes uniform: with "ab" selected
// and only "a" bold, the first call makes both bold and the second makes both normal.
void TextDocumentExtension::toggleProperty(int property, int cursorPosition, int anchorPosition) {
    if (!document_) {
        return;
    }
    int start = qMin(cursorPosition, anchorPosition);
    int end = qMax(cursorPosition, anchorPosition);
    const QTextBlock block = document_->findBlock(start);
    if (!block.isValid()) {
        return;
    }
    const auto isSet = [property](const QTextCharFormat& format) {
        // The weight is a number, not a flag, so it is compared with Bold. Text without the
        // property, or with any other weight, counts as not bold.
        if (property == QTextFormat::FontWeight) {
            return format.hasProperty(QTextFormat::FontWeight) &&
                   format.intProperty(QTextFormat::FontWeight) == QFont::Bold;
        }
        return format.boolProperty(property);
    };
    // Only the first block decides: on when any of the range is off.
    bool makeSet = false;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const int fragmentEnd = fragment.position() + fragment.length();
        // The range is half open here: a fragment that ends at start or begins at end has no
        // character in it and must not influence the choice.
        if (fragmentEnd <= start) {
            continue;
        }
        if (fragment.position() >= end) {
            break;
        }
        const QTextCharFormat format = fragment.charFormat();
        if (format.boolProperty(IsMention)) {
            start = qMin(start, fragment.position());
            end = qMax(end, fragmentEnd);
        }
        if (!isSet(format)) {
            makeSet = true;
            break;
        }
    }
    // A mention the range reaches into further on is styled whole too: a partly styled mention
    // would split into two fragments that each claim the whole mention text.
    for (QTextBlock b = block; b.isValid() && b.position() < end; b = b.next()) {
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int fragmentEnd = fragment.position() + fragment.length();
            if (fragment.position() >= end) {
                break;
            }
            // A mention at 5 to 9 with a range of 7 to 12 moves start to 5. With a range of 9 to
            // 12 it only touches and is left alone.
            if (fragmentEnd > start && fragment.charFormat().boolProperty(IsMention)) {
                start = qMin(start, fragment.position());
                end = qMax(end, fragmentEnd);
            }
        }
    }
    // Undo puts the caret where the edit block began: where the editor's caret stands.
    QTextCursor cursor = makeCursor(cursorPosition, anchorPosition);
    cursor.beginEditBlock();
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    QTextCharFormat format;
    if (property == QTextFormat::FontWeight) {
        // Off is written as a value of its own, because merging a format that merely lacks the
        // property would leave the text as it was.
        format.setProperty(property, makeSet ? int(QFont::Bold) : int(QFont::Normal));
    } else {
        format.setProperty(property, makeSet);
    }
    cursor.mergeCharFormat(format);
    updateFontStyle(start, end);
    cursor.endEditBlock();
}

// ---- Keys and typed input

bool TextDocumentExtension::processEditorKeyEvent(int key, int modifiers, const QString& text,
                                                  int cursorPosition, int anchorPosition) {
    // True means the key was dealt with, even when there was nothing to delete, as with Backspace
    // at the start of the document. False means the document was not changed.
    if (!document_) {
        return false;
    }
    static const QKeySequence backspaceSeq(Qt::Key_Backspace);
    // Keypad and group-switch flags tell how a key was reached, not which command it stands for.
    // Left in, they would keep the sequence from equalling the platform's binding. The text test
    // at the end still gets the modifiers unreduced.
    const int held = modifiers & ~int(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    const QKeySequence sequence(key | held);
    // A key the platform binds to nothing matches no key: Backspace has no binding outside the
    // Mac, and composed text arrives with key 0, which would compare equal to it.
    const auto is = [&sequence](QKeySequence::StandardKey standard) {
        const QKeySequence platform(standard);
        return !platform.isEmpty() && sequence == platform;
    };
    QTextCursor cursor = makeCursor(cursorPosition, anchorPosition);

    // QTextCursor::insertText turns the line feed into a new block, so this key starts a paragraph
    // in the document. Commands are tested before text, so whatever text comes with such a key is
    // ignored.
    if (is(QKeySequence::InsertLineSeparator)) {
        return insertUserInput(QStringLiteral("\n"), cursorPosition, anchorPosition);
    }
    if (is(QKeySequence::Backspace) || sequence == backspaceSeq) {
        if (cursor.hasSelection()) {
            deleteSelection(&cursor);
            return true;
        }
        // Read before the cursor moves, since charFormat describes the character in front of the
        // position. Behind a dash that replaced "--", this holds "--": the first Backspace puts
        // the two hyphens back with a plain format, and as that format has no ReplacedText the
        // next one deletes a hyphen.
        const QString replaced = cursor.charFormat().stringProperty(ReplacedText);
        cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
        if (!replaced.isEmpty()) {
            // Undoes a typographic replacement instead of deleting it.
            cursor.insertText(replaced, QTextCharFormat());
        } else {
            deleteSelection(&cursor);
        }
        return true;
    }
    // An existing selection is deleted as it stands. The move is used only to create one when
    // there is none, and at the end of the document it selects nothing.
    const auto deleteExtended = [&](QTextCursor::MoveOperation move) {
        if (!cursor.hasSelection()) {
            cursor.movePosition(move, QTextCursor::KeepAnchor);
        }
        deleteSelection(&cursor);
        return true;
    };
    if (is(QKeySequence::Delete)) {
        return deleteExtended(QTextCursor::NextCharacter);
    }
    if (is(QKeySequence::DeleteEndOfWord)) {
        return deleteExtended(QTextCursor::NextWord);
    }
    if (is(QKeySequence::DeleteStartOfWord)) {
        return deleteExtended(QTextCursor::PreviousWord);
    }
    if (is(QKeySequence::DeleteEndOfLine)) {
        const QTextBlock block = cursor.block();
        if (cursor.position() == block.position() + block.length() - 2) {
            cursor.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor);
        } else {
            cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        }
        deleteSelection(&cursor);
        return true;
    }
    if (TextUtils::isAcceptableInput(text, modifiers)) {
        return insertUserInput(text, cursorPosition, anchorPosition);
    }
    return false;
}

namespace {

// The clipboard's data when it holds HTML and no plain text, else null.
const QMimeData* htmlOnlyClipboard() {
    // The clipboard owns the data and may replace it, so the pointer is for use at once and not
    // for keeping.
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
    return data && !data->hasText() && data->hasHtml() ? data : nullptr;
}

}  // namespace

bool TextDocumentExtension::canPasteHtmlAsText() const {
    return document_ && htmlOnlyClipboard();
}

// True also covers a paste that inserts nothing, because there is no room or no text left, and in
// those cases the selection stays. False means there is no document, no usable data or no
// selection clipboard on the platform. A negative maxLength means no limit.
bool TextDocumentExtension::pasteAsText(int cursorPosition, int anchorPosition, bool selection,
                                        int maxLength) {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (selection && (!clipboard || !clipboard->supportsSelection())) {
        return false;
    }
    const QMimeData* data =
        clipboard ? clipboard->mimeData(selection ? QClipboard::Selection : QClipboard::Clipboard)
                  : nullptr;
    if (!document_ || !data || (!data->hasText() && !data->hasHtml())) {
        return false;
    }
    // HTML is converted only when no plain text is offered, and then only its text is used: links
    // and styles of the source do not come along.
    QString text = data->hasText() ? data->text()
                                   : QTextDocumentFragment::fromHtml(data->html()).toPlainText();
    // Pictures of the page leave their placeholder character behind.
    text.remove(QChar::ObjectReplacementCharacter);
    if (maxLength >= 0) {
        // A paste of megabytes would take the window for many seconds and gigabytes of memory;
        // the editor takes no more than its limit anyway.
        const QTextCursor cursor = makeCursor(cursorPosition, anchorPosition);
        // characterCount includes the closing paragraph separator, hence the 1. The selection is
        // about to be replaced, so it does not count: with a limit of 100, 90 characters present
        // and 10 of them selected, kept is 80 and room is 20.
        const int kept =
            document_->characterCount() - 1 - (cursor.selectionEnd() - cursor.selectionStart());
        const int room = qMax(0, maxLength - kept);
        if (room == 0) {
            return true;
        }
        if (text.size() > room) {
            // The cut must not leave half a surrogate pair at the end. With room 20 and a high
            // surrogate at index 19, 19 units are kept. The index is valid because the text is
            // longer than room.
            text.truncate(text.at(room - 1).isHighSurrogate() ? room - 1 : room);
        }
    }
    return text.isEmpty() || insertInput(text, cursorPosition, anchorPosition, false);
}

bool TextDocumentExtension::insertUserInput(const QString& text, int cursorPosition,
                                            int anchorPosition) {
    return insertInput(text, cursorPosition, anchorPosition, true);
}

// The one way in for typed and pasted text. Its order matters: note the links, drop damaged
// mentions, choose the format, insert, renew the links. byKeys switches on the replacement of
// typed pairs.
bool TextDocumentExtension::insertInput(const QString& text, int cursorPosition, int anchorPosition,
                                        bool byKeys) {
    if (!document_) {
        return false;
    }
    QTextCursor cursor = makeCursor(cursorPosition, anchorPosition);
    const int start = cursor.selectionStart();
    // Has to come before any change: whether a target is made of its text can be told only while
    // the old text still stands.
    const QHash<QString, int> textLinks = textLinkTargets(start, cursor.selectionEnd());
    cursor.beginEditBlock();
    destroyMentions(&cursor, text);
    // Starts from the format at the cursor, so typing goes on bold inside bold text. Two
    // properties must not be inherited: ObjectType would mark the new text as an embedded object,
    // and ReplacedText would make Backspace turn an ordinary letter into a pair of hyphens.
    QTextCharFormat format = cursor.charFormat();
    format.clearProperty(QTextFormat::ObjectType);
    format.clearProperty(ReplacedText);
    // Typed over a selection, the text takes the format of the selection's last character; a
    // link there goes on only when the selection starts inside that same link. Otherwise select
    // all and type would make the new text a link to the old address.
    if (cursor.hasSelection() && !getAnchorHref(format).isEmpty()) {
        QTextCursor first(document_);
        // charFormat looks at the character in front of the position, so one further gives the
        // first selected character: for a selection of 4 to 9, position 5 describes character 4.
        first.setPosition(cursor.selectionStart() + 1);
        if (getAnchorHref(first.charFormat()) != getAnchorHref(format)) {
            clearAnchorFormat(&format);
        }
    }
    const bool startsWithSpace = !text.isEmpty() && text.at(0).isSpace();
    // A mention that survived destroyMentions can still lend its format to the text behind it: a
    // comma typed after "@Ann" would otherwise join the mention. A leading space ends an ordinary
    // link as well, since clearMentionFormat clears the anchor too.
    if (format.boolProperty(IsMention) || startsWithSpace) {
        clearMentionFormat(&format);
        if (startsWithSpace) {
            // The next word starts plain.
            format.clearProperty(QTextFormat::FontWeight);
            format.clearProperty(QTextFormat::FontItalic);
        }
    }
    cursor.insertText(text, format);
    // Inside the same edit block, so that undo brings back the old target together with the old
    // text.
    followTextLinks(textLinks, start, cursor.position());
    cursor.endEditBlock();

    // Only typing replaces pairs: a pasted "-" after a "-" stays what was pasted.
    if (byKeys && text.size() == 1) {
        // Only the paragraph's text up to the caret is compared, so a pair cannot be formed across
        // a paragraph break.
        const QString typed = cursor.block().text().left(cursor.positionInBlock());
        const QHash<QString, QString>& replacements = PossibleReplacements();
        for (auto it = replacements.cbegin(); it != replacements.cend(); ++it) {
            if (typed.endsWith(it.key())) {
                // For "a--" with the caret at 3, keyStart is 1: the range 1 to 3 gives way to one
                // dash and the caret ends at 2.
                const int keyStart = cursor.position() - it.key().size();
                const QHash<QString, int> replacedLinks =
                    textLinkTargets(keyStart, cursor.position());
                // The format at the caret is kept, so the dash stays bold or part of a link. The
                // typed pair is stored in it for Backspace to restore.
                QTextCharFormat replacedFormat = cursor.charFormat();
                replacedFormat.setProperty(ReplacedText, it.key());
                cursor.beginEditBlock();
                cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor,
                                    it.key().size());
                cursor.insertText(it.value(), replacedFormat);
                // The replacement changes the text of a link as typing does, so its target has to
                // follow once more, using the targets noted just before.
                followTextLinks(replacedLinks, keyStart, cursor.position());
                cursor.endEditBlock();
                break;
            }
        }
    }
    return true;
}

// Follows the same order as insertInput. The links are noted while the text is whole, and after
// the removal the range has shrunk to the caret, where a shortened link still touches it. An empty
// selection removes no text.
void TextDocumentExtension::deleteSelection(QTextCursor* cursor) {
    const QHash<QString, int> textLinks =
        textLinkTargets(cursor->selectionStart(), cursor->selectionEnd());
    cursor->beginEditBlock();
    destroyMentions(cursor, QString());
    cursor->removeSelectedText();
    followTextLinks(textLinks, cursor->position(), cursor->position());
    cursor->endEditBlock();
}

// The links around the range whose target is made of their text (a detected address, e-mail
// address or phone number, or a link the user wrote so), by target.
QHash<QString, int> TextDocumentExtension::textLinkTargets(int from, int to) const {
    QHash<QString, int> targets;
    // Typing or deleting a few characters: most often no link stands there, and the walk over
    // the paragraph's fragments is spared.
    constexpr int kLookedAt = 16;
    // For a caret at 5, from and to are both 5 and the characters at 4 and 5 are looked at, one on
    // each side. The one before from matters because a link that ends there can grow with the
    // edit. A longer range skips this test and goes straight to the walk.
    if (to - from < kLookedAt) {
        QTextCursor cursor(document_);
        bool link = false;
        // The last character before the closing separator. It keeps position + 1 a place the
        // cursor can stand at.
        const int last = qMin(to, document_->characterCount() - 2);
        for (int position = qMax(from - 1, 0); position <= last && !link; ++position) {
            // The format of the character at position.
            cursor.setPosition(position + 1);
            const QTextCharFormat format = cursor.charFormat();
            link = format.boolProperty(QTextFormat::IsAnchor) && !format.boolProperty(IsMention);
        }
        if (!link) {
            return targets;
        }
    }
    for (const LinkRun& run : linkRunsAround(*document_, from, to)) {
        for (const LinkOfText kind :
             {LinkOfText::Itself, LinkOfText::Mail, LinkOfText::Phone, LinkOfText::Web}) {
            if (run.target == targetOfText(kind, run.text)) {
                targets.insert(run.target, int(kind));
                break;
            }
        }
    }
    return targets;
}

// Such a link, edited, still leads where its text says: typed, pasted or deleted characters
// change its target with its text. Else a corrected address would still open the old one.
void TextDocumentExtension::followTextLinks(const QHash<QString, int>& targets, int from, int to) {
    if (targets.isEmpty()) {
        return;
    }
    for (const LinkRun& run : linkRunsAround(*document_, from, to)) {
        const auto kind = targets.constFind(run.target);
        // The edit changed the text but not the format, so the run still carries its old target,
        // and that is the key it was noted under. A run that is not found leads somewhere its text
        // does not say and is left alone.
        if (kind == targets.cend()) {
            continue;
        }
        const QString target = targetOfText(LinkOfText(kind.value()), run.text);
        if (target == run.target) {
            continue;
        }
        QTextCursor cursor(document_);
        cursor.setPosition(run.position);
        cursor.setPosition(run.end, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        setAnchorHref(&format, target);
        // Only the target is merged, so colour, bold and italic of each part stay. Changing
        // formats moves no text, so the positions of the runs still to come remain right.
        cursor.mergeCharFormat(format);
    }
}

// Removes the mention format, not the text, from mentions the coming edit would alter. With "@Ann"
// directly before the caret, typing a comma leaves the mention alone, while typing "a" makes
// "@Anna", which names nobody, so it becomes plain text. It has to run before the edit, with the
// cursor still on the range to be replaced. An empty text stands for a deletion.
void TextDocumentExtension::destroyMentions(QTextCursor* cursor, const QString& text) {
    const int position = cursor->position();
    const int anchor = cursor->anchor();
    const int start = qMin(position, anchor);
    const int end = qMax(position, anchor);
    qCDebug(lcTextDocumentExtension).nospace()
        << "destroyMentions(" << start << "-" << end << ", length " << text.size() << ")";

    // Collected first: changing a format may merge the fragments being walked.
    QVector<Range> damaged;
    for (QTextBlock block = document_->findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int fragmentEnd = fragment.position() + fragment.length();
            // A fragment that ends exactly at start is not skipped: whether it survives depends on
            // the character that will follow it.
            if (fragmentEnd < start) {
                continue;
            }
            if (fragment.position() > end) {
                break;
            }
            if (fragmentEnd == start) {
                // What will stand behind the mention: the first inserted character or, in a
                // deletion, the one after the removed range. Deleting the space in "@Ann Bob"
                // brings "B" up to the name, so the mention is dropped.
                const QChar next = text.isEmpty() ? document_->characterAt(end) : text.front();
                if (isAcceptableBoundaryChar(next)) {
                    continue;
                }
            }
            if (fragment.position() == end) {
                const QChar previous = text.isEmpty() ? document_->characterAt(start) : text.back();
                if (isAcceptableBoundaryChar(previous)) {
                    continue;
                }
            }
            if (fragment.charFormat().boolProperty(IsMention)) {
                damaged.append({fragment.position(), fragment.length()});
            }
        }
    }
    if (damaged.isEmpty()) {
        return;
    }
    for (const Range& range : qAsConst(damaged)) {
        cursor->setPosition(range.position);
        cursor->setPosition(range.position + range.length, QTextCursor::KeepAnchor);
        QTextCharFormat format = cursor->charFormat();
        clearMentionFormat(&format);
        // Set, not merged, because the cleared properties have to disappear from the text.
        cursor->setCharFormat(format);
    }
    // The caller goes on to insert or remove with this cursor, so its selection is put back with
    // the same direction. The format changes have moved no text, so the old positions still fit.
    if (position == anchor) {
        cursor->setPosition(position);
    } else {
        cursor->setPosition(anchor);
        cursor->setPosition(position, QTextCursor::KeepAnchor);
    }
}

// ---- Entities

bool TextDocumentExtension::setTextWithEntities(const QString& text,
                                                const QByteArray& messageEntitiesData) {
    if (!document_) {
        pendingText_ = text;
        pendingEntitiesData_ = messageEntitiesData;
        return false;
    }
    // Loading is not an edit the user should be able to undo. Switching undo off also empties the
    // stack, so steps that belong to the former text cannot be applied to the new one.
    document_->setUndoRedoEnabled(false);
    document_->setPlainText(text);
    const QList<TextEntity> entities = TextEntity::listFromJson(messageEntitiesData);
    // Measured without the closing paragraph separator. An entity may end exactly here.
    const int length = document_->characterCount() - 1;

    QTextCharFormat linkFormat;
    linkFormat.setUnderlineStyle(QTextCharFormat::NoUnderline);
    linkFormat.setForeground(QBrush(linkColor_));
    linkFormat.setAnchor(true);

    QTextCursor cursor(document_);
    cursor.beginEditBlock();
    for (const TextEntity& entity : entities) {
        // Has to come before the surrogate test and the cursor, which rely on positions inside the
        // text. A bad entity is skipped alone and the rest of the list still applies.
        if (entity.begin < 0 || entity.begin > entity.end || entity.end > length) {
            qCDebug(lcTextDocumentExtension)
                << "setTextWithEntities(): entity" << entity.type << "outside the text skipped";
            continue;
        }
        // A range that ends inside a surrogate pair takes the whole character: half a pair
        // with a format of its own shows as two replacement glyphs.
        int begin = entity.begin;
        int end = entity.end;
        // Widened outwards on both sides: with a pair at 4 and 5, an entity of 2 to 5 becomes 2 to
        // 6, and one of 5 to 8 becomes 4 to 8.
        if (splitsSurrogatePair(*document_, begin)) {
            --begin;
        }
        if (splitsSurrogatePair(*document_, end)) {
            ++end;
        }
        cursor.setPosition(begin);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        switch (entity.type) {
            case TextEntity::Unknown:
                // The type is known by its raw name alone. Other unknown entities leave their text
                // as it is.
                if (entity.rawType() == QByteArrayLiteral("Highlight")) {
                    QTextCharFormat format;
                    format.setForeground(QBrush(highlightColor_));
                    cursor.mergeCharFormat(format);
                }
                break;
            case TextEntity::InlineUrl:
            case TextEntity::TextUrl:
            case TextEntity::Email:
            case TextEntity::PhoneNumber: {
                QString href;
                if (entity.type == TextEntity::InlineUrl) {
                    // Target and text are equal, so textLinkTargets later finds the kind Itself
                    // and the target follows when the address is edited.
                    href = cursor.selectedText();
                } else if (entity.type == TextEntity::TextUrl) {
                    href = entity.url();
                    // An edited link keeps its address as typed, often without a scheme: it is
                    // a web address, as the editor's new links are.
                    if (!href.isEmpty() && QUrl(href, QUrl::TolerantMode).scheme().isEmpty()) {
                        href.prepend(QStringLiteral("http://"));
                    }
                    // An entity with an empty address has no scheme and ends here too. Its text is
                    // already in the document and stays plain.
                    if (!isWebLinkScheme(href)) {
                        qCDebug(lcTextDocumentExtension)
                            << "setTextWithEntities(): link of another scheme loaded as text";
                        break;
                    }
                } else {
                    href = targetOfText(
                        entity.type == TextEntity::Email ? LinkOfText::Mail : LinkOfText::Phone,
                        cursor.selectedText());
                }
                QTextCharFormat format = linkFormat;
                setAnchorHref(&format, href);
                // Replaces the whole format of the range, while bold, italic and highlight are
                // merged. A style on a link therefore stays only when its entity comes after the
                // link's in the list.
                cursor.setCharFormat(format);
                break;
            }
            case TextEntity::Mention: {
                QTextCharFormat format = linkFormat;
                // Flag, covered text and contact address together make a mention, just as
                // completeMention builds one. The flag is what keeps it apart from ordinary links,
                // since both are anchors.
                format.setProperty(IsMention, true);
                format.setProperty(MentionText, cursor.selectedText());
                setAnchorHref(&format, AppLinkService::makeContactUrl(entity.mentionedContactId()));
                cursor.setCharFormat(format);
                break;
            }
            case TextEntity::Bold: {
                QTextCharFormat format;
                format.setFontWeight(QFont::Bold);
                cursor.mergeCharFormat(format);
                break;
            }
            case TextEntity::Italic: {
                QTextCharFormat format;
                format.setFontItalic(true);
                cursor.mergeCharFormat(format);
                break;
            }
            default:
                break;
        }
    }
    updateFontStyle(0, text.size());
    cursor.endEditBlock();
    // Switched on again after the edit block is closed, so nothing of the load is recorded and the
    // first undo step is the user's own.
    document_->setUndoRedoEnabled(true);
    setEditorCursorPosition(text.size());
    return true;
}

QByteArray TextDocumentExtension::getTextEntitiesData() const {
    if (!document_) {
        return QByteArray();
    }
    return TextEntity::listToJson(TextEntitiesExporter(document_).getEntities(),
                                  TextEntity::Compact);
}

// ---- Links and mentions

QTextFragment TextDocumentExtension::getFragmentAtPosition(int position) const {
    if (!document_) {
        return QTextFragment();
    }
    const QTextBlock block = document_->findBlock(position);
    if (!block.isValid()) {
        return QTextFragment();
    }
    // A position between two fragments belongs to the earlier one.
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.position() <= position &&
            position <= fragment.position() + fragment.length()) {
            return fragment;
        }
    }
    return QTextFragment();
}

// Because a position between two fragments goes to the earlier one, a caret right behind a link
// finds it, while a caret right before its first character finds the text in front, if there is
// any in the paragraph. Mentions are anchors too and are left out.
QTextFragment TextDocumentExtension::getLinkFragmentAtPosition(int position) const {
    const QTextFragment fragment = getFragmentAtPosition(position);
    if (fragment.isValid() && fragment.charFormat().boolProperty(QTextFormat::IsAnchor) &&
        !fragment.charFormat().boolProperty(IsMention)) {
        return fragment;
    }
    return QTextFragment();
}

QString TextDocumentExtension::getLinkTextAt(int position) const {
    const QTextFragment fragment = getLinkFragmentAtPosition(position);
    return fragment.isValid() ? fragment.text() : QString();
}

QString TextDocumentExtension::getLinkUrlAt(int position) const {
    const QTextFragment fragment = getLinkFragmentAtPosition(position);
    if (!fragment.isValid()) {
        return QString();
    }
    const QString href = getAnchorHref(fragment.charFormat());
    // An anchor without a target is taken to lead where its text says.
    return href.isEmpty() ? fragment.text() : href;
}

// Gives a target only when one fragment covers the whole range. For a link at 10 to 20 whose part
// from 15 on is bold, the range 12 to 18 gives an empty string. Unlike the overload for a single
// position, this one also returns the target of a mention.
QString TextDocumentExtension::getLinkUrlAt(int start, int end) const {
    if (!document_) {
        return QString();
    }
    QString url;
    const QTextBlock block = document_->findBlock(start);
    // A range longer than its block cannot lie in one fragment, so the walk is spared.
    if (block.isValid() && end - start <= block.length()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.position() <= start && fragment.position() + fragment.length() >= end) {
                url = getAnchorHref(fragment.charFormat());
                break;
            }
        }
    }
    qCDebug(lcTextDocumentExtension).nospace()
        << "getLinkUrlAt(" << start << ", " << end << ") url length: " << url.size();
    return url;
}

void TextDocumentExtension::replaceWithLink(int from, int to, const QString& text,
                                            const QString& url) {
    replaceWithLinkInternal(from, to, text, url, QTextCharFormat(), false);
}

// Replaces the text between from and to with a link built on the given format. completeMention
// passes the mention properties in that format, plain links an empty one. Expects from not to be
// greater than to.
void TextDocumentExtension::replaceWithLinkInternal(int from, int to, const QString& text,
                                                    const QString& url,
                                                    const QTextCharFormat& format, bool addSpace) {
    qCDebug(lcTextDocumentExtension).nospace()
        << "replaceWithLinkInternal(" << from << ", " << to << ", text length " << text.size()
        << ", url length " << url.size() << ", " << (addSpace ? "space" : "nospace") << ")";
    if (!document_) {
        return;
    }
    QUrl normalized = QUrl::fromUserInput(url);
    if (normalized.scheme().isEmpty()) {
        normalized.setScheme(QStringLiteral("http"));
    }
    const QString target = normalized.toString();

    // Undo puts the caret where the edit block began: at the end of the range, as the editor
    // left it.
    QTextCursor cursor(document_);
    cursor.setPosition(to);
    cursor.beginEditBlock();
    // A link the range touches stops being one as a whole, not only where it is overwritten.
    QVector<Range> links;
    for (QTextBlock block = document_->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // A link that ends right at from counts as touched, and so does one that begins at to.
            // For a link at 5 to 15 and a range of 8 to 10, the pieces 5 to 8 and 10 to 15 turn
            // plain as well.
            if (fragment.position() + fragment.length() < from) {
                continue;
            }
            if (fragment.position() > to) {
                break;
            }
            if (fragment.charFormat().boolProperty(QTextFormat::IsAnchor)) {
                links.append({fragment.position(), fragment.length()});
            }
        }
    }
    for (const Range& range : qAsConst(links)) {
        cursor.setPosition(range.position);
        cursor.setPosition(range.position + range.length, QTextCursor::KeepAnchor);
        QTextCharFormat plain = cursor.charFormat();
        clearAnchorFormat(&plain);
        cursor.setCharFormat(plain);
    }
    // The positions still hold, since up to here only formats have changed.
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    cursor.insertText(text, makeLinkFormat(format, target));
    if (addSpace) {
        // The space has an empty format, so text typed behind it does not continue the link.
        cursor.insertText(QStringLiteral(" "), QTextCharFormat());
    }
    cursor.endEditBlock();
}

void TextDocumentExtension::updateOrInsertLink(int position, const QString& text,
                                               const QString& url) {
    qCDebug(lcTextDocumentExtension).nospace()
        << "updateOrInsertLink(" << position << ", text length " << text.size() << ", url length "
        << url.size() << ")";
    if (!document_) {
        return;
    }
    const QTextBlock block = document_->findBlock(position);
    if (!block.isValid()) {
        replaceWithLinkInternal(position, position, text, url, QTextCharFormat(), false);
        return;
    }
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        // The first fragment that holds or touches the position decides, so a caret between plain
        // text and a link behind it belongs to the plain text and leads to a new link.
        if (fragment.position() > position || position > fragment.position() + fragment.length()) {
            continue;
        }
        if (getAnchorHref(fragment.charFormat()).isEmpty()) {
            break;
        }
        // An edited link keeps its target as the user wrote it.
        QTextCursor cursor(document_);
        cursor.setPosition(fragment.position());
        cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
        // The base format is empty, so bold, italic or mention properties of the replaced fragment
        // do not carry over to the new text.
        cursor.insertText(text, makeLinkFormat(QTextCharFormat(), url));
        return;
    }
    // Reached when no link stands at the position, an empty paragraph included. The range is
    // empty, so the link is inserted and nothing is overwritten.
    replaceWithLinkInternal(position, position, text, url, QTextCharFormat(), true);
}

// Returns the beginning of a mention in front of the position, with its "@", or an empty string
// when none is being written. In "hi @Ann" with the caret after the first "n" the result is "@An":
// what follows the caret does not count.
QString TextDocumentExtension::getMentionTermAt(int position) const {
    if (!document_) {
        return QString();
    }
    const QTextBlock block = document_->findBlock(position);
    if (!block.isValid()) {
        return QString();
    }
    QTextFragment fragment;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        if (it.fragment().position() + it.fragment().length() >= position) {
            fragment = it.fragment();
            break;
        }
    }
    // A finished mention or a link is not a term, even though its text may begin with "@".
    if (!fragment.isValid() || fragment.charFormat().boolProperty(QTextFormat::IsAnchor)) {
        return QString();
    }
    const QString before = fragment.text().left(position - fragment.position());
    const int at = before.lastIndexOf(QLatin1Char('@'));
    if (at < 0) {
        return QString();
    }
    const int atPosition = fragment.position() + at;
    // The "@" has to start a word, so "a@b" gives nothing while "(@b" does. At the start of a
    // later paragraph the character in front is the paragraph separator, which passes as a space,
    // and at the start of the document there is nothing to test.
    if (atPosition > 0) {
        static const QVector<QChar> allowedPreviousCharacters = {QLatin1Char('(')};
        const QChar previous = document_->characterAt(atPosition - 1);
        if (!previous.isSpace() && !allowedPreviousCharacters.contains(previous)) {
            return QString();
        }
    }
    const QString term = before.mid(at);
    // A lone "@" is already a term, but the pattern below asks for at least one letter and would
    // refuse it.
    if (term.size() == 1) {
        return term;
    }
    // Matches the whole term: a letter first, then letters or digits. "@An2" passes, "@2n" and
    // "@An b" do not.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("@[\\p{L}]{1,}[[:alnum:]\\p{L}]{0,}")));
    return pattern.match(term).hasMatch() ? term : QString();
}

void TextDocumentExtension::completeMention(int position, Int64 contactId,
                                            const QString& displayName) {
    qCDebug(lcTextDocumentExtension).nospace()
        << "completeMention(" << position << ", name length " << displayName.size() << ")";
    if (!document_) {
        return;
    }
    const QTextBlock block = document_->findBlock(position);
    // Index in the paragraph of the character just before the position, where the backward search
    // begins. For a paragraph at 20 with the text "hi @An" and position 26 this is 5, the "@" is
    // found at 3, and 23 to 26 is what gets replaced.
    const int from = position - block.position() - 1;
    // A negative start would search from the end of the paragraph, after the position.
    const int at =
        block.isValid() && from >= 0 ? block.text().lastIndexOf(QLatin1Char('@'), from) : -1;
    if (at < 0) {
        qWarning("Unable to find the @ char");
        return;
    }
    const QString mentionText = QLatin1Char('@') + displayName;
    QTextCharFormat format;
    format.setProperty(IsMention, true);
    format.setProperty(MentionText, mentionText);
    // The typed term from the "@" to the position gives way to the full name, and the added plain
    // space lets the user write on outside the mention.
    replaceWithLinkInternal(block.position() + at, position, mentionText,
                            AppLinkService::makeContactUrl(contactId), format, true);
}
