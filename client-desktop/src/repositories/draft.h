#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariantMap>
#include <QtGlobal>

// The unsent text of a chat: its text, its entities in the core's serialised form (passed
// through), and the message it edits or replies to (0 for none). A copied value.
class Draft {
    Q_GADGET
public:
    QString text;
    QByteArray textEntities;
    qint64 editId = 0;
    qint64 replyId = 0;

    bool operator==(const Draft& other) const;
    bool operator!=(const Draft& other) const { return !(*this == other); }

    // The map the chat screen exchanges: "text", "textEntities", "replyId" and "editId" (as
    // Int64). Other keys are ignored; an id that is absent or not a number reads as 0.
    QVariantMap toMap() const;
    static Draft fromMap(const QVariantMap& map);
};

Q_DECLARE_METATYPE(Draft)
