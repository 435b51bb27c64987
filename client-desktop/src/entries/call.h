#pragma once

#include "core/api/calls/types/calltypes.h"

// The call screen's own record of the call it shows. A copied value.
struct Call {
    bool muted = false;
    // The newest state reported for the call.
    CoreApi::CallState state = CoreApi::CallState::NoConnection;
};
