/*
 * Counts activities until the restarted timer runs out, then trims or waits for more.
 */
#include "memorytrimmer.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

MemoryTrimmer::MemoryTrimmer(QObject* parent) : QObject(parent) {
    quiet_.setSingleShot(true);
    quiet_.setInterval(kQuietMs);
    connect(&quiet_, &QTimer::timeout, this, &MemoryTrimmer::onQuiet);
}

void MemoryTrimmer::activity() {
    ++activity_;
    quiet_.start();
}

void MemoryTrimmer::onQuiet() {
    // The count survives a skipped trim: 20 activities, a pause and 10 more reach 30.
    if (activity_ < kActivityPerTrim) {
        return;
    }
    activity_ = 0;
    bool released = false;
#ifdef __GLIBC__
    released = malloc_trim(0) != 0;
#endif
    emit trimmed(released);
}
