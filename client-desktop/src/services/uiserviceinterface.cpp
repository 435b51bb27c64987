/*
 * Reports whether the user is in the application's window; no window counts as unfocused.
 */
#include "services/uiserviceinterface.h"

#include <QWindow>

bool UiServiceInterface::hasFocus() const {
    const QWindow* window = applicationWindow();
    return window && window->isActive();
}
