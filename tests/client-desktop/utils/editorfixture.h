#pragma once

// An editor document without an item: the extension over a bare QTextDocument, written to the
// way the QML editor writes to it.

#include <QKeySequence>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "core/api/messages/types/textentity.h"
#include "utils/textdocumentextension.h"

struct EditorFixture {
    QTextDocument document;
    TextDocumentExtension editor;

    EditorFixture() { editor.setTextDocument(&document); }

    QString text() const { return document.toPlainText(); }

    void load(const QString& text, const QList<TextEntity>& entities = {}) {
        editor.setTextWithEntities(text, TextEntity::listToJson(entities, TextEntity::Compact));
    }

    QList<TextEntity> entities() const {
        return TextEntity::listFromJson(editor.getTextEntitiesData());
    }

    // Types character by character, as key presses arrive; answers the cursor after it.
    int type(int position, const QString& text) {
        for (const QChar c : text) {
            const int before = document.characterCount();
            editor.processEditorKeyEvent(c.unicode(), Qt::NoModifier, QString(c), position,
                                         position);
            position += document.characterCount() - before;
        }
        return position;
    }

    bool press(QKeySequence::StandardKey key, int position, int anchor) {
        return press(QKeySequence(key)[0], position, anchor);
    }
    bool press(int combination, int position, int anchor) {
        return editor.processEditorKeyEvent(combination & ~Qt::KeyboardModifierMask,
                                            combination & Qt::KeyboardModifierMask, QString(),
                                            position, anchor);
    }

    // The format of the character at position.
    QTextCharFormat formatAt(int position) const {
        const QTextBlock block = document.findBlock(position);
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (f.position() <= position && position < f.position() + f.length()) {
                return f.charFormat();
            }
        }
        return QTextCharFormat();
    }

    struct Fragment {
        int position;
        QString text;
        QTextCharFormat format;
    };
    QList<Fragment> fragments() const {
        QList<Fragment> list;
        for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
            for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
                list.append(
                    {it.fragment().position(), it.fragment().text(), it.fragment().charFormat()});
            }
        }
        return list;
    }
    QList<Fragment> mentions() const {
        QList<Fragment> list;
        for (const Fragment& f : fragments()) {
            if (f.format.boolProperty(TextDocumentExtension::IsMention)) {
                list.append(f);
            }
        }
        return list;
    }
    // Every mention still reads as it was inserted.
    bool mentionsIntact() const {
        for (const Fragment& f : mentions()) {
            if (f.text != f.format.stringProperty(TextDocumentExtension::MentionText)) {
                return false;
            }
        }
        return true;
    }
};
