#pragma once

#include "providers/filteredlistprovider.h"

// The ids of the chats whose names match the search text, from the chat repository.
class FilteredChatListProvider : public FilteredListProvider {
    Q_OBJECT
public:
    explicit FilteredChatListProvider(QObject* parent = nullptr);

public slots:
    void performDelayedDataRequest() override;
};
