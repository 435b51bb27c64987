#pragma once

#include <QtGlobal>

// The loading state of a message entry: built from its ghost record only, a detail read under
// way, or loaded. Unlike the entities' ILoadable there is no error state: a failed read leaves
// defaults. The message repository decides the transitions. GUI thread only.
class Loadable {
public:
    enum LoadState : int {
        Ghost = 0,
        Loading = 1,
        Loaded = 2,
    };

    virtual ~Loadable() = default;
    virtual void reset() { state_ = Ghost; }
    virtual void load() = 0;

    int loadState() const { return state_; }
    void setLoadState(int state) { state_ = state; }
    bool isGhost() const { return state_ == Ghost; }
    bool isLoading() const { return state_ == Loading; }
    bool isLoaded() const { return state_ == Loaded; }

private:
    int state_ = Ghost;
};

// A loadable with the message id, fixed at construction.
class LoadableObject : public Loadable {
public:
    explicit LoadableObject(qint64 id) : id_(id) {}

    qint64 id() const { return id_; }

private:
    const qint64 id_;
};
