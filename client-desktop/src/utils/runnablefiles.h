#pragma once

#include <QString>

// Tells files that run from files that are only shown: a received file of the first kind is
// never handed to the desktop's default handler, which would run it (a desktop entry names any
// command, a script or a program starts on a double click in many file managers).
class RunnableFiles {
public:
    // By the name's last suffix, by the type the name and the first bytes give, by the
    // magic of programs and scripts, and by an exec bit. A file that cannot be read counts as
    // one that runs.
    static bool runs(const QString& path);
    // By the name alone, for a file not yet on disk.
    static bool runsByName(const QString& fileName);
};
