#pragma once

#include <QObject>
#include <atomic>

extern "C" {
#include <libavformat/avformat.h>
}

// Base of the four decode workers. Each lives on a worker thread of the decoder and processes one
// queue; the decoder follows the state through stateChanged.
class MultimediaThreadWorker : public QObject {
    Q_OBJECT
public:
    enum State : qint32 { Idle = 0, Ready = 1, Error = 2 };
    Q_ENUM(State)

    explicit MultimediaThreadWorker(QObject* parent = nullptr);
    ~MultimediaThreadWorker() override;

    State state() const { return state_; }
    AVStream* stream() const { return stream_; }

    // Back to Idle with no stream. Runs on the worker's thread, before the media the stream
    // belongs to is released.
    void detach();

signals:
    void init(AVStream* stream);
    void stateChanged();
    void error();

protected:
    void setState(State state);
    void setStream(AVStream* stream) { stream_ = stream; }

private slots:
    void onStateChanged();

private:
    // Read by the decoder's thread while the worker's thread writes them.
    std::atomic<State> state_{Idle};
    std::atomic<AVStream*> stream_{nullptr};
};

Q_DECLARE_METATYPE(AVStream*)
