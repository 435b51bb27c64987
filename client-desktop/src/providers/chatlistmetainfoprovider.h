#pragma once

#include <QList>
#include <QObject>

#include "providers/chatmetainformation.h"
#include "repositories/chatdto.h"
#include "repositories/iloadable.h"

// Fetches every chat of the account with its two times, once in its life, for the chat list
// model that owns it. The chat repository reads them on the core's thread.
class ChatListMetaInfoProvider : public QObject, public ILoadable {
    Q_OBJECT
public:
    explicit ChatListMetaInfoProvider(QObject* parent = nullptr);

    // Does nothing without a registered chat repository or once the load has started.
    void requestData();
    // The repository's answer; ignored unless a load is running.
    void handleResult(const QList<ChatMetaInfoDTO>& records);

signals:
    void loaded(QList<ChatMetaInformation> list);
};
