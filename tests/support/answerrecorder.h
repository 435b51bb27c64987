#pragma once

// The answers of GUI-side services as the GUI sees them: delegates bound to a receiver on the GUI
// thread, and signals noted on the thread that emitted them. A test calls verify() in its
// cleanup(): it fails when an answer came off the GUI thread or a delegate answered twice.

#include <QCoreApplication>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QVariant>
#include <QtTest>
#include <algorithm>
#include <type_traits>

#include "core/utils/delegate.h"

class AnswerRecorder : public QObject {
public:
    // A delegate whose answers are noted under name; it must answer at most once.
    template <typename... Args>
    Delegate<Args...> delegate(const QString& name) {
        return delegateFor<Args...>(this, name);
    }

    // The same, bound to another receiver (one a test may delete before the answer).
    template <typename... Args>
    Delegate<Args...> delegateFor(QObject* receiver, const QString& name) {
        const int id = ++delegates_;
        return Delegate<Args...>(receiver, [this, name, id](Args... args) {
            record(name, id, QVariantList{QVariant::fromValue(std::decay_t<Args>(args))...});
        });
    }

    // Notes every emission of the signal under name, on the emitting thread.
    template <typename Sender, typename Signal>
    void watch(Sender* sender, Signal signal, const QString& name) {
        connect(
            sender, signal, this,
            [this, name](auto... args) {
                record(name, 0, QVariantList{QVariant::fromValue(args)...});
            },
            Qt::DirectConnection);
    }

    int count(const QString& name) const {
        QMutexLocker locker(&lock_);
        return int(std::count_if(answers_.begin(), answers_.end(),
                                 [&](const Answer& answer) { return answer.name == name; }));
    }
    // The arguments of each answer under name, oldest first.
    QList<QVariantList> values(const QString& name) const {
        QMutexLocker locker(&lock_);
        QList<QVariantList> list;
        for (const Answer& answer : answers_) {
            if (answer.name == name) list << answer.values;
        }
        return list;
    }
    // The first argument of each answer under name, from the from-th on.
    template <typename T>
    QList<T> firsts(const QString& name, int from = 0) const {
        QList<T> list;
        const QList<QVariantList> all = values(name);
        for (int i = from; i < all.size(); ++i) list << all.at(i).value(0).template value<T>();
        return list;
    }
    // The names of the answers among names, in the order they came.
    QStringList sequence(const QStringList& names) const {
        QMutexLocker locker(&lock_);
        QStringList list;
        for (const Answer& answer : answers_) {
            if (names.contains(answer.name)) list << answer.name;
        }
        return list;
    }
    bool waitFor(const QString& name, int atLeast, int timeoutMs = 30000) const {
        return QTest::qWaitFor([&] { return count(name) >= atLeast; }, timeoutMs);
    }

    void verify() const {
        QMutexLocker locker(&lock_);
        QMap<int, int> perDelegate;
        for (const Answer& answer : answers_) {
            QVERIFY2(answer.onGuiThread,
                     qPrintable(QStringLiteral("%1 came off the GUI thread").arg(answer.name)));
            if (answer.delegate == 0) continue;
            QVERIFY2(++perDelegate[answer.delegate] == 1,
                     qPrintable(QStringLiteral("%1 answered twice").arg(answer.name)));
        }
    }
    void clear() {
        QMutexLocker locker(&lock_);
        answers_.clear();
    }

private:
    struct Answer {
        QString name;
        int delegate = 0;  // 0 for a signal
        QVariantList values;
        bool onGuiThread = false;
    };

    void record(const QString& name, int delegate, const QVariantList& values) {
        const bool onGui = QThread::currentThread() == QCoreApplication::instance()->thread();
        QMutexLocker locker(&lock_);
        answers_ << Answer{name, delegate, values, onGui};
    }

    mutable QMutex lock_;
    QList<Answer> answers_;
    int delegates_ = 0;
};
