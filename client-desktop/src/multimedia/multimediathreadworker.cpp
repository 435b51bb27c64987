#include "multimedia/multimediathreadworker.h"

MultimediaThreadWorker::MultimediaThreadWorker(QObject* parent) : QObject(parent) {
    qRegisterMetaType<AVStream*>("AVStream*");
    connect(this, &MultimediaThreadWorker::stateChanged, this,
            &MultimediaThreadWorker::onStateChanged);
}

MultimediaThreadWorker::~MultimediaThreadWorker() = default;

void MultimediaThreadWorker::detach() {
    stream_ = nullptr;
    setState(Idle);
}

void MultimediaThreadWorker::setState(State state) {
    if (state_ == state) {
        return;
    }
    state_ = state;
    emit stateChanged();
}

void MultimediaThreadWorker::onStateChanged() {
    if (state_ == Error) {
        emit error();
    }
}
