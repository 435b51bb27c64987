/*
 * Stores the new destination before signalling it, so a receiver reading it back already sees the
 * new value.
 */
#include "navigation.h"

Navigation::Navigation(QObject* parent) : QObject(parent) {}

void Navigation::setDestination(int newDestination) {
    if (newDestination == destination_) {
        return;
    }
    destination_ = newDestination;
    emit destinationChanged();
}

void Navigation::showRegistration() {
    setDestination(RegistrationWizard);
}
