#include "testhelperprocess.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

TestHelperProcess::TestHelperProcess(QObject* parent) : QProcess(parent), test_(getpid()) {}

void TestHelperProcess::setupChildProcess() {
    // In the child, between fork and exec.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The test may have ended before the signal was asked for.
    if (getppid() != test_) {
        _exit(127);
    }
}
