#pragma once

// Hands the heap's free pages back to the system once the program has gone quiet. glibc keeps
// what freed objects leave (the rows a list let go when it jumped far) inside its arenas for
// reuse and returns pages from the middle of an arena only when asked: without that the resident
// size stays at its highest point. Each
// activity() (a frame drawn) restarts a short timer; when it runs out after a burst of activity,
// malloc_trim gives the free pages of every arena back, at a moment nobody waits on the program.
// A trim costs a walk over the free chunks, so a trickle of activity (a blinking cursor) earns
// one only now and then. Does nothing on C libraries other than glibc.

#include <QObject>
#include <QTimer>

class MemoryTrimmer : public QObject {
    Q_OBJECT
public:
    // Quiet time after the last activity before a trim.
    static constexpr int kQuietMs = 250;
    // Activities since the last trim that make the next one worth its walk.
    static constexpr int kActivityPerTrim = 30;

    explicit MemoryTrimmer(QObject* parent = nullptr);

public slots:
    void activity();

signals:
    // After each trim, with whether the C library gave pages back.
    void trimmed(bool released);

private:
    void onQuiet();

    QTimer quiet_;
    int activity_ = 0;
};
