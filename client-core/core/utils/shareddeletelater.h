#pragma once

#include <QObject>
#include <QThread>

#include <memory>
#include <utility>

// Makes a QObject owned by a shared pointer whose last owner only schedules its deletion, so
// that the object dies on its own thread's event loop, whichever thread lets it go. Should
// making the owner fail, the shared pointer hands the object to the same deleter.
template <class T, class... Args>
std::shared_ptr<T> make_shared_delete_later(Args&&... args) {
    return std::shared_ptr<T>(new T(std::forward<Args>(args)...), [](T* object) {
        // A thread that has finished, or is gone, runs no deferred deletion any more; nothing
        // runs on it either, so the object can go at once.
        const QThread* thread = object->thread();
        if (!thread || thread->isFinished()) {
            delete object;
            return;
        }
        object->deleteLater();
    });
}
