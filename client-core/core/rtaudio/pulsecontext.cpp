/*
 * Keeps one connection to the PulseAudio server on a threaded main loop and turns its asynchronous
 * queries into blocking calls. A query takes the loop's lock, starts an operation and sleeps in
 * waitFor; the callbacks run on the loop's thread, store the reply in members and signal the
 * sleeper. The constructor blocks until the connection is ready or has failed; after a failure
 * both the context and the loop are null, and the queries return empty results.
 */
#include "core/rtaudio/pulsecontext.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/operation.h>
#include <pulse/proplist.h>
#include <pulse/thread-mainloop.h>

#include <QDebug>
#include <QGlobalStatic>

Q_GLOBAL_STATIC(PulseContext, PulseContextInstance)

PulseContext* pulseContext() {
    // The first call constructs the object and so waits for the server; once the global has been
    // destroyed at exit, this returns null.
    return PulseContextInstance();
}

PulseContext::PulseContext() {
    qWarning("PULSE\tPulseContext: constructor");
    mainLoop_ = pa_threaded_mainloop_new();
    if (!mainLoop_) {
        qWarning("PULSE\tPulseContext: failed to create main loop");
        return;
    }
    pa_proplist* properties = pa_proplist_new();
    if (properties) {
        pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "phone");
    } else {
        qWarning("PULSE\tPulseContext: failed to create property list");
    }
    // No context exists yet, so a failure here releases the property list and the loop by hand.
    if (pa_threaded_mainloop_start(mainLoop_) < 0) {
        if (properties) pa_proplist_free(properties);
        pa_threaded_mainloop_free(mainLoop_);
        mainLoop_ = nullptr;
        qWarning("PULSE\tPulseContext: failed to start main loop");
        return;
    }
    qInfo("PULSE\tPulseContext: main loop started");

    // The loop's thread is running from here on, so the context may be touched only under the
    // lock.
    lock();
    context_ =
        pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainLoop_), "Nuvaro", properties);
    // The context has its own copy of the properties, so the list is freed whether or not the
    // creation succeeded.
    if (properties) pa_proplist_free(properties);
    if (!context_) {
        unlock();
        pa_threaded_mainloop_stop(mainLoop_);
        pa_threaded_mainloop_free(mainLoop_);
        mainLoop_ = nullptr;
        qWarning("PULSE\tPulseContext: failed to create context");
        return;
    }
    // The server named by the environment or the client configuration; never a new one.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        tearDown(true);
        qWarning("PULSE\tPulseContext: failed to connect to the server");
        return;
    }
    // Stays installed: a server that goes away later then wakes whoever waits on the loop.
    pa_context_set_state_callback(context_, &PulseContext::contextStateChangedCallBack, this);
    // The lock is held between reading the state and wait(), which releases it while sleeping, so
    // a state change can't slip in unnoticed. Each wake-up reads the state again, because
    // intermediate steps such as authorizing also signal.
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY) break;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            tearDown(true);
            qWarning("PULSE\tPulseContext: failed to connect to the server");
            return;
        }
        wait();
    }
    unlock();
    qInfo("PULSE\tPulseContext: context connected");
}

// After a failed construction both pointers are null and nothing is left to do here.
PulseContext::~PulseContext() {
    if (context_) {
        lock();
        // Removed first, so that the disconnect doesn't call back into an object being destroyed.
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
        unlock();
    }
    if (mainLoop_) {
        pa_threaded_mainloop_stop(mainLoop_);
        pa_threaded_mainloop_free(mainLoop_);
        mainLoop_ = nullptr;
    }
}

// Called with the lock held: releases the context, then stops the loop.
void PulseContext::tearDown(bool locked) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
    // Stopping joins the loop's thread, which needs the lock to finish; stopping with the lock
    // held would deadlock.
    if (locked) unlock();
    pa_threaded_mainloop_stop(mainLoop_);
    pa_threaded_mainloop_free(mainLoop_);
    mainLoop_ = nullptr;
}

void PulseContext::lock() {
    if (!mainLoop_) {
        qWarning("PULSE\tlock: main loop is nullptr");
        return;
    }
    pa_threaded_mainloop_lock(mainLoop_);
}

void PulseContext::unlock() {
    if (!mainLoop_) {
        qWarning("PULSE\tunlock: main loop is nullptr");
        return;
    }
    pa_threaded_mainloop_unlock(mainLoop_);
}

// The caller must hold the lock: it is released during the sleep and held again on return.
// Wake-ups may be meant for another waiter, so callers check their condition in a loop.
void PulseContext::wait() {
    if (mainLoop_) pa_threaded_mainloop_wait(mainLoop_);
}

void PulseContext::signal() {
    // The 0 means that the loop's thread doesn't pause until a waiter has accepted the signal.
    if (mainLoop_) pa_threaded_mainloop_signal(mainLoop_, 0);
}

bool PulseContext::contextIsGood() const {
    return context_ && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_));
}

// Call with the lock held; takes over the caller's reference to the operation. A null operation,
// which is how a request that could not be started shows up, gives false.
bool PulseContext::waitFor(pa_operation* operation) {
    if (!operation) return false;
    // The context is checked as well, so that a lost connection ends the wait; the state callback
    // supplies the wake-up.
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING && contextIsGood()) {
        wait();
    }
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return done;
}

bool PulseContext::getServerInfo() {
    if (!context_) return false;
    lock();
    const bool done = waitFor(
        pa_context_get_server_info(context_, &PulseContext::serverInfoReturnedCallback, this));
    unlock();
    return done;
}

int PulseContext::getServerChannelCount() {
    // Zero stands for not known yet: a successful reply is kept for later calls, while a failed
    // query leaves 0 and the next call asks again.
    if (channelCount_ == 0) getServerInfo();
    return channelCount_;
}

PulseContext::DeviceList PulseContext::getSinkNames() {
    if (!context_) return {};
    lock();
    // Drops entries left by an earlier listing that broke off, since sinks and sources are
    // gathered in the same list.
    listing_.clear();
    waitFor(pa_context_get_sink_info_list(context_, &PulseContext::sinkInfoReturnedCallback, this));
    DeviceList result;
    // Takes the entries while the lock still keeps the callbacks out, and leaves the shared list
    // empty.
    result.swap(listing_);
    unlock();
    return result;
}

PulseContext::DeviceList PulseContext::getSourceNames() {
    if (!context_) return {};
    lock();
    listing_.clear();
    waitFor(
        pa_context_get_source_info_list(context_, &PulseContext::sourceInfoReturnedCallback, this));
    DeviceList result;
    result.swap(listing_);
    unlock();
    return result;
}

void PulseContext::contextStateChangedCallBack(pa_context*, void* self) {
    static_cast<PulseContext*>(self)->signal();
}

void PulseContext::serverInfoReturnedCallback(pa_context*, const pa_server_info* info, void* self) {
    static_cast<PulseContext*>(self)->handleServerInfo(info);
}

void PulseContext::sinkInfoReturnedCallback(pa_context*, const pa_sink_info* info, int eol,
                                            void* self) {
    static_cast<PulseContext*>(self)->handleSinkInfo(info, eol);
}

void PulseContext::sourceInfoReturnedCallback(pa_context*, const pa_source_info* info, int eol,
                                              void* self) {
    static_cast<PulseContext*>(self)->handleSourceInfo(info, eol);
}

void PulseContext::handleServerInfo(const pa_server_info* info) {
    if (!info) {
        qWarning("PULSE\tsourceInfo: failed to get server information (%s)",
                 pa_strerror(pa_context_errno(context_)));
        signal();
        return;
    }
    // The strings belong to the library and last only for the callback, so they are copied.
    defaultSinkName_ = QByteArray(info->default_sink_name);
    defaultSourceName_ = QByteArray(info->default_source_name);
    sampleFormat_ = int(info->sample_spec.format);
    sampleRate_ = int(info->sample_spec.rate);
    channelCount_ = int(info->sample_spec.channels);
    signal();
}

void PulseContext::handleSinkInfo(const pa_sink_info* info, int eol) {
    handleListEntry(info, eol, "PULSE\tsinkInfo: failed to get sink information (%s)");
}

void PulseContext::handleSourceInfo(const pa_source_info* info, int eol) {
    handleListEntry(info, eol, "PULSE\tsourceInfo: failed to get source information (%s)");
}

// Runs on the loop's thread once per device and once more to finish. With two sinks, `eol` is 0, 0
// and then positive: two entries are appended, and only the third call signals. `failure` is a
// format string that must take exactly one string argument.
template <typename Info>
void PulseContext::handleListEntry(const Info* info, int eol, const char* failure) {
    if (eol < 0) {
        qWarning(failure, pa_strerror(pa_context_errno(context_)));
    } else if (eol == 0 && info) {
        listing_.append(
            qMakePair(QString::fromUtf8(info->name), QString::fromUtf8(info->description)));
        return;
    }
    // The end of the list, or its failure: the waiter may go on.
    signal();
}
