#pragma once

// The service fixture with the composition root around its core, as the program holds it: the
// core made but not started, handed to a Client; initialize() starts it and the services. The
// application's own log lines are kept, with their debug lines on.

#include <memory>

#include "applogcapture.h"
#include "client.h"
#include "servicefixture.h"

namespace servicetest {

class ClientFixture : public ServiceFixture {
protected:
    // ClientType: the composition root or a subclass that answers some of its getters itself.
    template <typename ClientType = Client>
    void makeClient() {
        makeCore();
        if (QTest::currentTestFailed()) return;
        // After the core, which installs its own message handler.
        log_ = std::make_unique<AppLogCapture>();
        QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false\napp.*.debug=true"));
        client_ = std::make_unique<ClientType>();
        client_->preInitialise(api_);
    }

    // The services go with the client, before the core stops.
    void stopClient() {
        client_.reset();
        stopAll();
        log_.reset();
    }

    std::unique_ptr<AppLogCapture> log_;
    std::unique_ptr<Client> client_;
};

}  // namespace servicetest
