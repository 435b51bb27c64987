#pragma once

// The lines the application logs under its "app." categories while this lives.

#include "logcapture.h"

class AppLogCapture : public testlog::LogCapture {
public:
    AppLogCapture() : LogCapture("app.") {}
};
