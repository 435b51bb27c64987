#pragma once

#include <QList>
#include <QObject>

#include "providers/contactmetainformation.h"
#include "repositories/contactdto.h"
#include "repositories/iloadable.h"

// Fetches every contact with its display name, once in its life, for the contact list model
// that owns it. The contact repository reads them on the core's thread.
class ContactListMetaInfoProvider : public QObject, public ILoadable {
    Q_OBJECT
public:
    explicit ContactListMetaInfoProvider(QObject* parent = nullptr);

    // Does nothing without a registered contact repository or once the load has started.
    void requestData();
    // The repository's answer; ignored unless a load is running.
    void handleResult(const QList<ContactMetaInfoDTO>& records);

signals:
    void loaded(QList<ContactMetaInformation> list);
};
