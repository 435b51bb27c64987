/*
 * Compares chat drafts and converts them to and from the variant map the chat screen exchanges;
 * ids leave wrapped as Int64 and may return as Int64 or as anything QVariant can turn into a
 * number.
 */
#include "repositories/draft.h"

#include "int64.h"

namespace {

const QString kText = QStringLiteral("text");
const QString kTextEntities = QStringLiteral("textEntities");
const QString kReplyId = QStringLiteral("replyId");
const QString kEditId = QStringLiteral("editId");

// Int64 is unwrapped by its own type; other values go through toLongLong, so the string "42" gives
// 42, while "abc" or a missing key gives 0.
qint64 idOf(const QVariant& value) {
    if (value.userType() == qMetaTypeId<Int64>()) {
        return value.value<Int64>();
    }
    bool ok = false;
    const qint64 id = value.toLongLong(&ok);
    return ok ? id : 0;
}

}  // namespace

bool Draft::operator==(const Draft& other) const {
    return text == other.text && textEntities == other.textEntities && editId == other.editId &&
           replyId == other.replyId;
}

QVariantMap Draft::toMap() const {
    return {{kText, text},
            {kTextEntities, textEntities},
            {kReplyId, QVariant::fromValue(Int64(replyId))},
            {kEditId, QVariant::fromValue(Int64(editId))}};
}

Draft Draft::fromMap(const QVariantMap& map) {
    Draft draft;
    draft.text = map.value(kText).toString();
    draft.textEntities = map.value(kTextEntities).toByteArray();
    draft.replyId = idOf(map.value(kReplyId));
    draft.editId = idOf(map.value(kEditId));
    return draft;
}
