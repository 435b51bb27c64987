/*
 * Points descriptor 2 at a temporary file and keeps a duplicate of the old target, which the first
 * text() call or the destructor puts back.
 */
#pragma once

#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

// Captures what is written to file descriptor 2 while it lives.
class StderrCapture {
public:
    StderrCapture() {
        // Text still in stdio's buffer belongs to the old target, so it must leave before the
        // switch.
        std::fflush(stderr);
        file_.open();
        saved_ = dup(2);
        dup2(file_.handle(), 2);
    }
    ~StderrCapture() { restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    QString text() {
        restore();
        file_.seek(0);
        return QString::fromUtf8(file_.readAll());
    }

private:
    void restore() {
        // A saved_ of -1 means already restored, so the destructor does nothing after text().
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, 2);
            close(saved_);
            saved_ = -1;
        }
    }
    QTemporaryFile file_;
    int saved_ = -1;
};
