#include "qnochildeventsobject.h"

QNoChildEventsObject::QNoChildEventsObject(QObject* parent) : QObject(nullptr) {
    // Cleared before the parent is set, so that not even the first child event is sent.
    d_ptr->sendChildEvents = false;
    setParent(parent);
}

QNoChildEventsObject::~QNoChildEventsObject() = default;
