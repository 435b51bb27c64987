#pragma once

#include <QDateTime>
#include <QString>
#include <memory>

#include "callcontextinterface.h"
#include "core/api/calls/types/call_end_point.h"
#include "core/api/calls/types/calltypes.h"
#include "core/components/corecomponent.h"
#include "core/utils/optional.h"

// The common face of the one-to-one and the group call API. Always owned through a shared
// pointer; lives on the core execution thread, its call contexts on the call-context thread.
class CallApiInterface : public CoreComponent,
                         public std::enable_shared_from_this<CallApiInterface> {
    Q_OBJECT
public:
    using CoreComponent::CoreComponent;

public slots:
    virtual void startNewVoiceCall(CallEndPoint callEndPoint) = 0;
    virtual void accept(CallContextPtr call) = 0;
    virtual void reject(CallContextPtr call, CoreApi::CalledPartyReturnCode reason) = 0;
    virtual void hangup(CallContextPtr call) = 0;
    // A short diagnostic text.
    virtual QString getVoiceCallInternalInfo() = 0;

signals:
    // A call from the end point rings here.
    void callbackIncomingCall(CallEndPoint callEndPoint, CallId serverCallId,
                              utility::optional<QDateTime> startDate);
    // A new context, initialised, before any request for it goes out and before
    // callbackIncomingCall.
    void callbackNewCallContextCreated(CallContextPtr call);
};
