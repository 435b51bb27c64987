#pragma once

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextFormat>

#include "int64.h"

class QQuickItem;
class QTextCharFormat;
class QTextCursor;
class QTextDocument;
class QTextFragment;

// Rich text for a QML text item: bold and italic ranges, links, mentions of contacts and
// typographic replacements kept in the character formats of the item's document, and the
// conversion between that document and a message's text-entity list. Works on the item's
// document through text cursors; owns neither. GUI thread only.
class TextDocumentExtension : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(QColor highlightColor READ highlightColor WRITE setHighlightColor NOTIFY
                   highlightColorChanged)
    Q_PROPERTY(QColor linkColor READ linkColor WRITE setLinkColor NOTIFY linkColorChanged)
    Q_PROPERTY(bool linksEnabled READ linksEnabled WRITE setLinksEnabled NOTIFY linksEnabledChanged)
    Q_PROPERTY(double textWidth READ textWidth WRITE setTextWidth NOTIFY textWidthChanged)
public:
    // What the editor adds to Qt's character-format properties.
    enum FormatProperty {
        // The link target while links are not clickable, so the item reports no link for it.
        HiddenAnchorHref = QTextFormat::UserProperty + 1,
        IsMention = QTextFormat::UserProperty + 2,
        // "@" and the display name as inserted; a mention whose text differs was damaged.
        MentionText = QTextFormat::UserProperty + 3,
        // The characters a typographic replacement took the place of, for Backspace to restore.
        ReplacedText = QTextFormat::UserProperty + 4,
    };

    explicit TextDocumentExtension(QObject* parent = nullptr);
    ~TextDocumentExtension() override;

    QQuickItem* target() const;
    // Takes the document from the item's "textDocument"; null without one.
    void setTarget(QQuickItem* item);
    QTextDocument* textDocument() const;
    void setTextDocument(QTextDocument* document);

    QColor highlightColor() const { return highlightColor_; }
    void setHighlightColor(const QColor& color);
    QColor linkColor() const { return linkColor_; }
    void setLinkColor(const QColor& color);
    bool linksEnabled() const { return linksEnabled_; }
    void setLinksEnabled(bool enabled);
    double textWidth() const { return textWidth_; }
    void setTextWidth(double width);

    virtual bool componentIsCompleted() const;

    Q_INVOKABLE QString getLinkTextAt(int position) const;
    Q_INVOKABLE QString getLinkUrlAt(int position) const;
    Q_INVOKABLE QString getLinkUrlAt(int start, int end) const;
    // The "@" and the name typed so far that end at position; empty when there is none.
    Q_INVOKABLE QString getMentionTermAt(int position) const;
    Q_INVOKABLE QByteArray getTextEntitiesData() const;
    // False while no document is attached: the arguments wait for one.
    Q_INVOKABLE bool setTextWithEntities(const QString& text,
                                         const QByteArray& messageEntitiesData);
    Q_INVOKABLE bool insertUserInput(const QString& text, int cursorPosition, int anchorPosition);
    // A clipboard with HTML and no plain text (a copy from a browser), which a plain-text item
    // cannot paste.
    Q_INVOKABLE bool canPasteHtmlAsText() const;
    // Pastes the clipboard's plain text, else the text of its HTML, as if typed, so that it meets
    // mentions and links as typing does; with selection, the X selection's (a middle click).
    // False when it holds neither, or the platform has no selection. With maxLength at 0 or
    // above, only as much of the text as leaves the document at most that long goes in.
    Q_INVOKABLE bool pasteAsText(int cursorPosition, int anchorPosition, bool selection = false,
                                 int maxLength = -1);
    // True when the key was handled here and the item must not handle it too.
    Q_INVOKABLE bool processEditorKeyEvent(int key, int modifiers, const QString& text,
                                           int cursorPosition, int anchorPosition);

public slots:
    void updateOrInsertLink(int position, const QString& text, const QString& url);
    void replaceWithLink(int from, int to, const QString& text, const QString& url);
    void completeMention(int position, Int64 contactId, const QString& displayName);
    void toggleBold(int cursorPosition, int anchorPosition);
    void toggleItalic(int cursorPosition, int anchorPosition);
    void clearUndoRedoStacks();

signals:
    void targetChanged();
    void linkColorChanged();
    void highlightColorChanged();
    void linksEnabledChanged();
    void textWidthChanged();

protected:
    QString pendingText_;
    QByteArray pendingEntitiesData_;

private:
    QTextCursor makeCursor(int cursorPosition, int anchorPosition) const;
    void setEditorCursorPosition(int position);
    void setAnchorHref(QTextCharFormat* format, const QString& href) const;
    QTextCharFormat makeLinkFormat(const QTextCharFormat& base, const QString& href) const;
    void toggleProperty(int property, int cursorPosition, int anchorPosition);
    void updateFontStyle(int from, int to);

    bool insertInput(const QString& text, int cursorPosition, int anchorPosition, bool byKeys);
    void deleteSelection(QTextCursor* cursor);
    void destroyMentions(QTextCursor* cursor, const QString& text);
    QHash<QString, int> textLinkTargets(int from, int to) const;
    void followTextLinks(const QHash<QString, int>& targets, int from, int to);

    QTextFragment getFragmentAtPosition(int position) const;
    QTextFragment getLinkFragmentAtPosition(int position) const;
    void replaceWithLinkInternal(int from, int to, const QString& text, const QString& url,
                                 const QTextCharFormat& format, bool addSpace);

    QPointer<QQuickItem> target_;
    QPointer<QTextDocument> document_;
    QColor linkColor_;
    QColor highlightColor_;
    bool linksEnabled_ = false;
    double textWidth_ = -1.0;
};

// The link target of a format, hidden or not; empty when it has none.
QString getAnchorHref(const QTextCharFormat& format);
// Removes the link properties; bold, italic and the mention properties stay.
void clearAnchorFormat(QTextCharFormat* format);
// Removes the mention and the link properties.
void clearMentionFormat(QTextCharFormat* format);
