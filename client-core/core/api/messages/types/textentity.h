#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QObject>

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

    bool operator==(const TextEntity& other) const;
    bool operator!=(const TextEntity& other) const { return !(*this == other); }

    // By begin, then end, then type.
    static void sort(QList<TextEntity>* list);
    // An empty list is "{}"; otherwise {"entities": [...], "version": 1}, keys in ascending order.
    static QByteArray listToJson(const QList<TextEntity>& list, JsonFormat format);
    // Anything but a JSON object with "version" 1 reads as an empty list.
    static QList<TextEntity> listFromJson(const QByteArray& json);

    qint32 begin = 0;
    qint32 end = 0;
    // The entity's attributes: "type" and the type's own keys, never "begin" or "end".
    QJsonObject data;
    Type type = Unknown;
};

Q_DECLARE_METATYPE(TextEntity)
Q_DECLARE_METATYPE(QList<TextEntity>)
