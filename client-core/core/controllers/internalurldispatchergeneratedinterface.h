#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include "core/components/corecomponent.h"
#include "core/utils/delegate.h"

namespace CoreApi {

// What accompanies the JSON answer of dispatchUrl. The core handles no URL kind itself: it
// always answers Ok with an empty object, and the application keeps its own handling.
enum class DispatchUrlResult : int {
    Ok = 0,
};

using DispatchUrlDelegate = Delegate<CoreApi::DispatchUrlResult, const QByteArray&>;

// The internal URLs the application hands over to the core. Lives on CoreExecutionThread.
class InternalUrlDispatcherGeneratedInterface : public CoreComponent {
    Q_OBJECT
public:
    explicit InternalUrlDispatcherGeneratedInterface(bool dropQueuedCalls);
    ~InternalUrlDispatcherGeneratedInterface() override = default;

public slots:
    virtual QString getExternalAuthUrl() = 0;
    // Answers the delegate once with a result and the bytes of a JSON object.
    virtual void dispatchUrl(QString url, CoreApi::DispatchUrlDelegate delegate) = 0;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::DispatchUrlResult)
Q_DECLARE_METATYPE(CoreApi::DispatchUrlDelegate)
