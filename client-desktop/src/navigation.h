#pragma once

#include <QObject>

// The one screen switch of the root window: which full-window screen it shows.
class Navigation : public QObject {
    Q_OBJECT
    Q_PROPERTY(int destination READ destination WRITE setDestination NOTIFY destinationChanged)
public:
    enum Destination {
        Splash = 0,
        Onboarding = 1,
        RegistrationWizard = 2,
        OpenContainer = 3,
        ThisSessionDestroyed = 4,
        NeedRecreateContainer = 5,
        ImportData = 6,
        MainWindow = 7,
        Update = 8,
        DestinationCount = 9
    };
    Q_ENUM(Destination)

    explicit Navigation(QObject* parent = nullptr);

    int destination() const { return destination_; }

public slots:
    // Emits only on a change, so that the shown screen is not loaded again.
    void setDestination(int newDestination);
    void showRegistration();

signals:
    void destinationChanged();

private:
    int destination_ = Splash;
};
