#pragma once

#include <QObject>

// Base of the application services: the composition root starts and stops them in a fixed order.
class IClientService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IClientService() override = default;

public slots:
    virtual void start() {}
    virtual void stop() {}
};
