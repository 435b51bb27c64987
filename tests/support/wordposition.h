#pragma once

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

// Where the first occurrence of word starts when the text is laid out on one line: words of a
// sentence read from left to right when these grow along it.
inline qreal xOfWord(const QString& text, const QString& word) {
    QTextLayout layout(text, QGuiApplication::font());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(100000);
    layout.endLayout();
    return line.cursorToX(text.indexOf(word));
}

// The same in a text document, as rich labels and message texts draw it (html: the text is
// markup, else plain text). A document takes a paragraph's direction on its own rule.
inline qreal xOfWordInDocument(const QString& text, const QString& word, bool html) {
    QTextDocument document;
    document.setDefaultFont(QGuiApplication::font());
    document.setTextWidth(100000);
    if (html) {
        document.setHtml(text);
    } else {
        document.setPlainText(text);
    }
    (void)document.documentLayout()->documentSize();
    const int at = document.toPlainText().indexOf(word);
    const QTextBlock block = document.findBlock(at);
    const int inBlock = at - block.position();
    return block.layout()->lineForTextPosition(inBlock).cursorToX(inBlock);
}
