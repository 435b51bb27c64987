#pragma once

#include <QGuiApplication>
#include <QString>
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
