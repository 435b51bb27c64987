/*
 * Makes a new chat stamped with the current local time.
 */
#include "chat.h"

_Chat::_Chat(qint64 id, CoreApi::ChatType type)
    : id(id), type(type), creationDate(QDateTime::currentDateTime()) {}
