#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

struct pa_context;
struct pa_operation;
struct pa_server_info;
struct pa_sink_info;
struct pa_source_info;
struct pa_threaded_mainloop;

// The process's one connection to the PulseAudio server, with the threaded main loop on which
// every stream callback runs. Made on first use by whichever thread needs it first; it never
// starts a server of its own and never reconnects.
class PulseContext {
public:
    using DeviceList = QList<QPair<QString, QString>>;

    PulseContext();
    ~PulseContext();
    PulseContext(const PulseContext&) = delete;
    PulseContext& operator=(const PulseContext&) = delete;

    pa_threaded_mainloop* mainLoop() const { return mainLoop_; }
    // Empty when creating or connecting it failed.
    pa_context* context() const { return context_; }

    void lock();
    void unlock();
    // With the lock held: releases it until the main loop signals.
    void wait();
    void signal();
    // With the lock held: waits for the operation, and releases it. False when it did not end
    // as done, or the context failed meanwhile.
    bool waitFor(pa_operation* operation);

    bool getServerInfo();
    // The server's default channel count; 0 while unknown.
    int getServerChannelCount();
    QByteArray defaultSinkName() const { return defaultSinkName_; }
    QByteArray defaultSourceName() const { return defaultSourceName_; }
    // (name, description) pairs in the server's order.
    DeviceList getSinkNames();
    DeviceList getSourceNames();

    static void contextStateChangedCallBack(pa_context* context, void* self);
    static void serverInfoReturnedCallback(pa_context* context, const pa_server_info* info,
                                           void* self);
    static void sinkInfoReturnedCallback(pa_context* context, const pa_sink_info* info, int eol,
                                         void* self);
    static void sourceInfoReturnedCallback(pa_context* context, const pa_source_info* info, int eol,
                                           void* self);

private:
    void handleServerInfo(const pa_server_info* info);
    void handleSinkInfo(const pa_sink_info* info, int eol);
    void handleSourceInfo(const pa_source_info* info, int eol);
    template <typename Info>
    void handleListEntry(const Info* info, int eol, const char* failure);
    bool contextIsGood() const;
    void tearDown(bool locked);

    pa_threaded_mainloop* mainLoop_ = nullptr;
    pa_context* context_ = nullptr;
    QByteArray defaultSinkName_;
    QByteArray defaultSourceName_;
    int sampleFormat_ = 0;
    int sampleRate_ = 0;
    int channelCount_ = 0;
    // Filled by the list handlers while a list request is waited for.
    DeviceList listing_;
};

// The process-wide instance.
PulseContext* pulseContext();
