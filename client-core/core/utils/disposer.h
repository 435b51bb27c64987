#pragma once

#include <memory>

class CancellationTokenImpl;

namespace CoreApi {

class CancellationToken;

// Handed to the requester of a cancellable request; dispose() abandons the request.
class Disposer {
public:
    virtual ~Disposer();
    virtual void dispose() = 0;
};

}  // namespace CoreApi

// Used by one requester thread. The token is created when the work is scheduled, before the
// disposer is handed out.
class DisposerImpl : public CoreApi::Disposer {
public:
    DisposerImpl();
    ~DisposerImpl() override;

    // Created on the first call; the same token afterwards.
    std::shared_ptr<CoreApi::CancellationToken> cancelToken();
    // Cancels the token if one exists; a token created later starts uncancelled.
    void dispose() override;

private:
    std::shared_ptr<CancellationTokenImpl> token_;
};
