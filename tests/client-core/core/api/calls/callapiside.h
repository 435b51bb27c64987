#pragma once

// One side of the call API tests: a front-end connection of this process signed in on threads
// of its own, a call API made over them, the contexts the API made and what they reported, and
// seam audio devices that the side gives a call asking for the audio device. Unless a call model
// is made over the API, the side stands in for it: it marks each new context's first state on
// the API's thread, before any request for the context goes out.

#include <QMutex>
#include <QtTest>
#include <cmath>
#include <functional>
#include <memory>

#include "core/api/calls/callapiinterface.h"
#include "core/api/calls/callcontextbase.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/postcall.h"
#include "networktestsupport.h"
#include "seamaudiodevice.h"

namespace callapitest {

// frames 20 ms frames of a sine at 16 kHz.
inline QByteArray tonePcm(double frequency, int frames) {
    QByteArray pcm;
    for (int n = 0; n < frames * 320; ++n) {
        const qint16 sample =
            qint16(std::lround(8000 * std::sin(2 * M_PI * frequency * n / 16000)));
        pcm.append(reinterpret_cast<const char*>(&sample), 2);
    }
    return pcm;
}

class Side : public QObject {
    // Destroyed last, once nothing holds its threads.
    CoreThreadPool pool_;

public:
    explicit Side(double tone) : microphone(tonePcm(tone, 50), true) {}
    ~Side() override { tearDown(); }
    std::shared_ptr<CoreThread> thread(CoreThreadPool::ThreadId type) { return pool_.thread(type); }
    // Takes the API the derived side made over thread() and client. A side under a call model
    // only records the contexts: the model gives them their first state and the audio device.
    void adoptApi(std::shared_ptr<CallApiInterface> made, bool standInForModel = true) {
        api = std::move(made);
        adoptConnection_ = connect(
            api.get(), &CallApiInterface::callbackNewCallContextCreated, api.get(),
            [this, standInForModel](CallContextPtr call) { adopt(call, standInForModel); },
            Qt::DirectConnection);
        connect(api.get(), &CallApiInterface::callbackIncomingCall, this,
                [this](CallEndPoint endPoint, CallId callId, utility::optional<QDateTime>) {
                    events << QStringLiteral("incoming");
                    incomingEndPoint = endPoint;
                    incomingId = callId;
                });
    }
    bool start() {
        return client.waitForConnectionState(nettest::ConnState::LoggedInByCertificate) &&
               client.log.waitFor("contentCert") && api->initialize();
    }

    CallContextPtr context(int i = 0) {
        QMutexLocker locker(&lock_);
        return i < contexts_.size() ? contexts_[i] : nullptr;
    }
    int contextCount() {
        QMutexLocker locker(&lock_);
        return contexts_.size();
    }
    // Runs fn with the context on its own thread.
    void onContext(int i, const std::function<void(CallContextInterface&)>& fn) {
        CallContextPtr c = context(i);
        if (c) postSyncCall(c.get(), [c, fn] { fn(*c); });
    }
    // The context's call id, read on its own thread; 0 while it has none.
    quint64 callId(int i = 0) {
        quint64 id = 0;
        onContext(i, [&id](CallContextInterface& c) {
            const utility::optional<quint64> own = c.callIdOpt();
            id = own ? *own : 0;
        });
        return id;
    }
    // Every context dies with NoError.
    void hangUpAll() {
        for (int i = 0; i < contextCount(); ++i)
            onContext(
                i, [](CallContextInterface& c) { c.die(CoreApi::CalledPartyReturnCode::NoError); });
    }

    // Takes the API and the calls down, then cuts everything still on its way to this side.
    // The synchronous calls below handle this thread's events, so slots queued here run inside
    // them: a derived side whose slots write into its own members calls this first in its
    // destructor, while those members are still there.
    void tearDown() {
        if (tornDown_) return;
        tornDown_ = true;
        microphone.setActive(false, true);
        speaker.setActive(false, true);
        if (api) {
            api->deinitialize();
            // Deinitialized, it makes no more contexts and sends nothing more here.
            QObject::disconnect(adoptConnection_);
            QObject::disconnect(api.get(), nullptr, this, nullptr);
        }
        QList<CallContextPtr> calls;
        {
            QMutexLocker locker(&lock_);
            calls.swap(contexts_);
        }
        // Taken down on their thread now, as their death would a second later.
        for (const CallContextPtr& call : qAsConst(calls)) {
            auto* context = dynamic_cast<CallContextBase*>(call.get());
            if (context) postSyncCall(context, [context] { context->deInitialize(); });
            QObject::disconnect(call.get(), nullptr, this, nullptr);
        }
        calls.clear();
        // The API goes from this thread: what the contexts and the connection queued for it has
        // been handled on its own thread first, so that none of it is still running there.
        if (api) {
            QCoreApplication::removePostedEvents(api.get());
            if (auto* own = dynamic_cast<SafeQThread*>(api->thread())) waitForThreadQueue(own);
        }
        api.reset();
        // What the API and the contexts queued for this side before they were cut off.
        QCoreApplication::removePostedEvents(this);
        // They go on their own thread, connected to the client's connection and state
        // dispatcher until then: the client goes after them.
        waitForThreadQueue(pool_.thread(CoreThreadPool::DirectConnectionThread).get());
    }

    nettest::Client client{3000};
    std::shared_ptr<CallApiInterface> api;
    SeamAudioDevice microphone;
    SeamAudioDevice speaker;
    QStringList events;
    QList<int> states2;
    QList<int> died;
    QList<int> startResults;
    CallEndPoint incomingEndPoint;
    quint64 incomingId = 0;

private:
    void adopt(const CallContextPtr& call, bool standInForModel) {
        {
            QMutexLocker locker(&lock_);
            contexts_ << call;
        }
        QMetaObject::invokeMethod(this, [this] { events << QStringLiteral("created"); });
        using namespace CoreApi;
        connect(call.get(), &CallContextInterface::callbackStateVoiceChanged2, this,
                [this](CallState2 s, CallState2, CallError) { states2 << int(s); });
        connect(call.get(), &CallContextInterface::callbackDied, this,
                [this](CallContextPtr, CalledPartyReturnCode code) { died << int(code); });
        connect(call.get(), &CallContextInterface::callbackStartNewVoiceCallResult, this,
                [this](StartNewCallResult result) { startResults << int(result); });
        if (!standInForModel) return;
        CallContextInterface* raw = call.get();
        connect(call.get(), &CallContextInterface::sigRequestAudioDevice, this, [this, raw] {
            microphone.setInputProcessor(raw->audioProc(), {});
            speaker.setPlayer(raw->audioPlayer(), {});
            microphone.setActive(true, true);
            speaker.setActive(true, true);
        });
        postSyncCall(raw, [raw] { raw->markInitialState(false); });
    }

    QMutex lock_;
    QList<CallContextPtr> contexts_;
    QMetaObject::Connection adoptConnection_;
    bool tornDown_ = false;
};

}  // namespace callapitest
