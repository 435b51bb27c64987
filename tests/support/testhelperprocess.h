#pragma once

#include <QProcess>

#include <sys/types.h>

// A process a test starts for its own use (a display, a window manager, a sound server, the
// program under test): it is killed as soon as the test process ends, however it ends, so that
// none outlives a crashed test, keeps running or holds ctest's output pipe open. Start it from
// the thread that lives as long as the test (the kernel ties it to the thread that forks).
class TestHelperProcess : public QProcess {
public:
    explicit TestHelperProcess(QObject* parent = nullptr);

protected:
    void setupChildProcess() override;

private:
    pid_t test_;
};
