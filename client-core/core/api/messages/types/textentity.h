#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QString>
#include <functional>

// A formatting, link or mention range of a message text. Offsets count UTF-16 code units; end
// is exclusive. The entities of a message are stored and sent only in their JSON list form
// (listToJson / listFromJson).
class TextEntity {
    Q_GADGET
public:
    // The names are the JSON type names.
    enum Type : int {
        Unknown = 0,
        InlineUrl = 1,
        TextUrl = 2,
        Email = 3,
        PhoneNumber = 4,
        Mention = 5,
        Bold = 6,
        Italic = 7,
        Underline = 8,
        Strike = 9,
    };
    Q_ENUM(Type)

    enum JsonFormat : int {
        Indented = 0,
        Compact = 1,
    };

    TextEntity() = default;
    // data becomes {"type": the type's name}.
    TextEntity(Type type, int begin, int end);
    static TextEntity createTextUrl(int begin, int end, const QString& url);
    // The local form of a mention: {"mention": {"contactId": contactId}}.
    static TextEntity createContactMention(int begin, int end, qint64 contactId);
    // Of type Unknown whatever typeName spells (up to its first zero byte); it reads back by
    // that name.
    static TextEntity createCustomEntity(const QByteArray& typeName, int begin, int end,
                                         const QJsonObject& attributes);

    // "type" in Latin-1; empty when it is no string.
    QByteArray rawType() const;
    // "url"; empty when it is no string.
    QString url() const;
    // The local contact id of a mention; 0 when there is none.
    qint64 mentionedContactId() const;

    bool operator==(const TextEntity& other) const;
    bool operator!=(const TextEntity& other) const { return !(*this == other); }

    // By begin, then end, then type.
    static void sort(QList<TextEntity>* list);
    // An empty list is "{}"; otherwise {"entities": [...], "version": 1}, keys in ascending order.
    static QByteArray listToJson(const QList<TextEntity>& list, JsonFormat format);
    // Anything but a JSON object with "version" 1 reads as an empty list.
    static QList<TextEntity> listFromJson(const QByteArray& json);
    // The list clipped to the window [from, from + length) of the text, offsets made relative
    // to the window, in the compact form; empty for a document that is no list form.
    static QByteArray slice(const QByteArray& json, int from, int length);
    // Turns the mentions of an outgoing list into the sent form, the contact id replaced by the
    // hash that contactHash gives for it; mentions without a contact are dropped. Returns the
    // mentioned ids in list order. json stays as it was when it is no list form.
    static QList<qint64> replaceMentionedContactIdsToHashes(
        QByteArray& json, const std::function<QByteArray(qint64)>& contactHash);
    // Turns the mentions of a received list into the local form and writes into text the names
    // that contactOf gives (contact id, display name) for each hash, moving the later ranges
    // along. Mentions of no known contact, and mentions whose range is empty or outside the
    // text, are dropped with the text left alone. Returns the mentioned ids in list order. The
    // list is expected in sort() order.
    static QList<qint64> processMentionedContacts(
        QByteArray& json, QString& text,
        const std::function<QPair<qint64, QString>(const QByteArray&)>& contactOf);

    qint32 begin = 0;
    qint32 end = 0;
    // The entity's attributes: "type" and the type's own keys, never "begin" or "end".
    QJsonObject data;
    Type type = Unknown;
};

Q_DECLARE_METATYPE(TextEntity)
Q_DECLARE_METATYPE(QList<TextEntity>)
