#pragma once

#include <QThread>
#include <functional>
#include <memory>
#include <string>

#include "core/apigeneratedinterface.h"
#include "core/utils/postcall.h"

// Runs read with the facade that getter takes from the API object, on the facade's thread: at
// once when the caller is on it, else posted there (so a GUI-thread caller is answered later).
// Nothing runs when the API object or the facade is gone by then.
template <typename Facade>
void onFacadeThread(const std::weak_ptr<CoreApi::ApiGeneratedInterface>& api,
                    std::shared_ptr<Facade> (CoreApi::ApiGeneratedInterface::*getter)(),
                    std::function<void(const std::shared_ptr<Facade>&)> read,
                    const std::string& label) {
    const std::shared_ptr<CoreApi::ApiGeneratedInterface> core = api.lock();
    const std::shared_ptr<Facade> facade = core ? ((*core).*getter)() : nullptr;
    if (!facade) {
        return;
    }
    if (QThread::currentThread() == facade->thread()) {
        read(facade);
        return;
    }
    postCall(
        facade.get(),
        [api, getter, read = std::move(read)] {
            const std::shared_ptr<CoreApi::ApiGeneratedInterface> core = api.lock();
            if (const std::shared_ptr<Facade> facade = core ? ((*core).*getter)() : nullptr) {
                read(facade);
            }
        },
        label);
}
