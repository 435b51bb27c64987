#pragma once

#include <QChar>
#include <QString>

// Small text conversions shared by the application's code. Reentrant.
class TextUtils {
public:
    TextUtils() = delete;

    // An anchor to href showing text; both are escaped, since names come from other users.
    static QString makeHtmlReference(const QString& href, const QString& text);
    static QString htmlToPlainText(const QString& html);
    static QChar getPasswordHiddenChar();
    // Ten of getPasswordHiddenChar().
    static QString getPasswordHiddenText();
    // The translated "No name".
    static QString getDefaultChatName();
    // Whether the text that a key press produced may go into an editor: Ctrl and Ctrl+Shift
    // combinations are shortcuts, AltGr (Ctrl+Alt) is input. modifiers is a
    // Qt::KeyboardModifiers value.
    static bool isAcceptableInput(const QString& text, int modifiers);
    // Upper-case first code units of the words, up to maxCount (all when 0 or less); the
    // translated "NN" for a blank name.
    static QString getInitialLetters(const QString& name, int maxCount);
    // A name or title from others as it goes into a sentence: when it holds a direction
    // control, which would go on reordering the words after it, or a right-to-left letter,
    // which would turn a sentence it begins, it is set in a first-strong isolate
    // (U+2068 ... U+2069); any other text is returned as it is.
    static QString isolatedInSentence(const QString& text);
    // Rich text takes a paragraph's direction from its first strong letter, also one inside an
    // isolate, where plain text skips the isolate: a sentence that starts with an isolated name
    // gets this mark (U+200F right to left, else U+200E) in front to read alike in both.
    static QChar directionMark(bool rightToLeft);
};
