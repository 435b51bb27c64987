#include "fuzzsupport.h"

#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

namespace {
void dropMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        std::abort();
    }
}
}  // namespace

void fail(const char* file, int line, const char* condition, const char* what) {
    std::fprintf(stderr, "%s:%d: property broken: %s (%s)\n", file, line, what, condition);
    std::fflush(stderr);
    std::abort();
}

void quietLogs() {
    static const bool installed = [] {
        qInstallMessageHandler(dropMessage);
        return true;
    }();
    (void)installed;
}

}  // namespace fuzz
