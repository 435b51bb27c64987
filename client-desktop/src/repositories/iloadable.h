#pragma once

#include <QString>
#include <QtGlobal>

// The loading state of an object that a repository hands out at once and fills later from the
// core: a ghost until a fetch is due, loading while one runs, then loaded or in error. The
// repositories and the mapper decide the transitions; any mark is accepted in any state. GUI
// thread only.
class ILoadable {
public:
    enum State : int {
        Ghost = 0,
        Loading = 1,
        Loaded = 2,
        Error = 3,
    };

    virtual ~ILoadable();

    bool isGhost() const { return state_ == Ghost; }
    bool isLoading() const { return state_ == Loading; }
    bool isLoaded() const { return state_ == Loaded; }
    bool isError() const { return state_ == Error; }
    // Empty in every state but error.
    QString errorText() const { return errorText_; }

    void markGhost() { setState(Ghost); }
    void markLoading() { setState(Loading); }
    void markLoaded() { setState(Loaded); }
    void markError(const QString& text);

private:
    void setState(State state);

    int state_ = Ghost;
    QString errorText_;
};

// A loadable entity with the core's id, fixed at construction; 0 is the invalid id.
class ILoadableObject : public ILoadable {
public:
    explicit ILoadableObject(qint64 id) : id_(id) {}

    qint64 getId() const { return id_; }

private:
    const qint64 id_;
};
