// Scrolls through 10000 contacts by position and looks every one of them up by id, in the
// sectioned contacts list (30 sections, then 1 section) and in a flat vector with a hash index,
// and prints how much slower the sectioned list is in each layout. The list is read from any
// thread, so each of its reads takes the read side of its lock; the flat vector is timed bare
// and with the same lock taken for each read, which is the least such a list can cost.
//
//   bench_recordlists [contacts (10000)] [rounds (3)]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QMultiMap>
#include <QReadWriteLock>
#include <QVector>
#include <cstdio>
#include <cstdlib>

#include "core/datamodels/contactsrecordviewmodel.h"

namespace {

struct Timing {
    qint64 scrollNs = 0;
    qint64 lookupNs = 0;
    qint64 checksum = 0;
};

Timing runSectioned(int contacts, int sections, int rounds) {
    QMultiMap<QChar, qint64> map;
    for (int id = 1; id <= contacts; ++id) {
        map.insert(QChar('A' + id % sections), id);
    }
    ContactsRecordViewModel view(map);
    Timing t;
    QElapsedTimer clock;
    clock.start();
    for (int r = 0; r < rounds; ++r) {
        const qint64 count = view.getItemCount();
        for (qint64 i = 0; i < count; ++i) {
            t.checksum += *view.getRecordIdByAbsoluteIndex(i);
        }
    }
    t.scrollNs = clock.nsecsElapsed();
    clock.restart();
    for (int r = 0; r < rounds; ++r) {
        for (int id = 1; id <= contacts; ++id) {
            t.checksum += view.getRecordArrayIndexById(id)->absoluteIndex;
        }
    }
    t.lookupNs = clock.nsecsElapsed();
    return t;
}

Timing runFlat(int contacts, int rounds, bool locked) {
    QVector<qint64> ids;
    QHash<qint64, int> index;
    for (int id = 1; id <= contacts; ++id) {
        index.insert(id, ids.size());
        ids.append(id);
    }
    QReadWriteLock lock(QReadWriteLock::NonRecursive);
    const auto at = [&](int i) {
        if (!locked) return ids.at(i);
        QReadLocker read(&lock);
        return ids.at(i);
    };
    const auto find = [&](qint64 id) {
        if (!locked) return index.value(id);
        QReadLocker read(&lock);
        return index.value(id);
    };
    Timing t;
    QElapsedTimer clock;
    clock.start();
    for (int r = 0; r < rounds; ++r) {
        for (int i = 0; i < ids.size(); ++i) {
            t.checksum += at(i);
        }
    }
    t.scrollNs = clock.nsecsElapsed();
    clock.restart();
    for (int r = 0; r < rounds; ++r) {
        for (int id = 1; id <= contacts; ++id) {
            t.checksum += find(id);
        }
    }
    t.lookupNs = clock.nsecsElapsed();
    return t;
}

// The fastest of a few runs of each, taken in turns, so that a busy machine slows each one
// alike rather than whichever ran during a burst.
constexpr int kTrials = 5;

void keepBest(Timing& best, const Timing& run) {
    best.scrollNs = best.scrollNs == 0 ? run.scrollNs : qMin(best.scrollNs, run.scrollNs);
    best.lookupNs = best.lookupNs == 0 ? run.lookupNs : qMin(best.lookupNs, run.lookupNs);
    best.checksum = run.checksum;
}

double ratio(qint64 a, qint64 b) {
    return double(a) / double(b > 0 ? b : 1);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int contacts = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (contacts <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: bench_recordlists [contacts > 0] [rounds > 0]\n");
        return 2;
    }
    for (int sections : {30, 1}) {
        Timing flat;
        Timing flatLocked;
        Timing sectioned;
        for (int trial = 0; trial < kTrials; ++trial) {
            keepBest(flat, runFlat(contacts, rounds, false));
            keepBest(flatLocked, runFlat(contacts, rounds, true));
            keepBest(sectioned, runSectioned(contacts, sections, rounds));
        }
        std::printf(
            "%d contacts in %d section(s): scroll %.1fx, lookup %.1fx slower than flat; "
            "scroll %.1fx, lookup %.1fx slower than flat with a read lock (%lld, %lld)\n",
            contacts, sections, ratio(sectioned.scrollNs, flat.scrollNs),
            ratio(sectioned.lookupNs, flat.lookupNs),
            ratio(sectioned.scrollNs, flatLocked.scrollNs),
            ratio(sectioned.lookupNs, flatLocked.lookupNs),
            static_cast<long long>(sectioned.checksum), static_cast<long long>(flat.checksum));
    }
    return 0;
}
