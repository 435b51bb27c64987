#pragma once

#include <QObject>

// A QObject whose parent gets no child-added or child-removed event for it.
class QNoChildEventsObject : public QObject {
public:
    explicit QNoChildEventsObject(QObject* parent);
    ~QNoChildEventsObject() override;
};
