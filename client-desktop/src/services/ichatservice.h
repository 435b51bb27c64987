#pragma once

#include "repositories/draft.h"
#include "services/iclientservice.h"

// The application's chat service as the rest of the application reaches it, through
// Client::chatService(). GUI thread.
class IChatService : public IClientService {
    Q_OBJECT
public:
    using IClientService::IClientService;
    ~IChatService() override = default;

public slots:
    // Stores the chat's draft; the stored draft comes back as the chat repository's
    // chatDraftChanged.
    virtual void setChatDraft(qint64 chatId, const Draft& draft) = 0;
};
