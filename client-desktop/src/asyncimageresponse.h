#pragma once

#include <QByteArray>
#include <QImage>
#include <QQuickImageResponse>
#include <QSize>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>

#include "core/utils/delegate.h"

// One image asked of the "nuvaro" provider: the kind's request goes to the GUI thread, whose
// answer comes back through delegates bound to this object, so an answer after the engine
// deleted the response is dropped. Lives on the engine's image-loading thread.
class AsyncImageResponse : public QQuickImageResponse {
    Q_OBJECT
public:
    // How other threads reach the response: the engine deletes it on its own thread at any
    // time, so a call is queued to it under the lock its destructor takes, and Qt drops calls
    // still queued when it goes.
    class Link {
    public:
        explicit Link(AsyncImageResponse* response) : response_(response) {}
        // Runs fn on the response's thread, unless it is gone by then.
        void post(std::function<void(AsyncImageResponse*)> fn);
        bool isAlive();
        void detach();

    private:
        std::mutex mutex_;
        AsyncImageResponse* response_;
    };

    // What the GUI-thread part of a request needs; it never touches the response itself,
    // which may be gone by the time it runs.
    struct Request {
        qint64 id = 0;
        QSize requestedSize;
        QString name;
        std::shared_ptr<std::atomic_bool> canceled;
        Delegate<qint64, QByteArray> answer;
        Delegate<QString> fail;

        QString errorText(const QString& text) const { return name + QStringLiteral(": ") + text; }
        bool isCanceled() const { return canceled->load(); }
        // Fails with the text after the object name.
        void finishWithError(const QString& text) const { fail.callOnce(errorText(text)); }
    };

    // nameId: the number in the object name, the id unless given.
    AsyncImageResponse(const QString& kind, qint64 id, qint64 nameId = -1);
    ~AsyncImageResponse() override;

    // The response for the URL part after the provider's name, or null for an unknown kind.
    static AsyncImageResponse* createResponse(const QString& id, const QSize& requestedSize);

    QQuickTextureFactory* textureFactory() const override;
    QString errorString() const override;

    qint64 id() const { return id_; }
    QSize requestedSize() const { return requestedSize_; }
    double radius() const { return radius_; }
    bool isCanceled() const { return canceled_->load(); }
    bool isFinished() const { return finished_; }
    // The finished image (null on error); the texture factory is made from it.
    QImage image() const { return image_; }
    void setRequestedSize(const QSize& size) { requestedSize_ = size; }
    // Where the image keeps its own size: the size it is drawn at, which it is decoded to
    // cover (never enlarged). Invalid: decoded whole.
    QSize drawnSize() const { return drawnSize_; }
    void setDrawnSize(const QSize& size) { drawnSize_ = size; }
    // Kept between 0 and half of the requested width.
    void setRadius(double radius);

    // Decoded at the size it is drawn (covering the requested size, or else drawnSize),
    // cropped to the requested size and rounded; null when the bytes are not an image this
    // accepts.
    static QImage prepareImage(const QByteArray& bytes, const QSize& requestedSize, double radius,
                               const QSize& drawnSize = QSize());

public slots:
    void cancel() override;
    virtual void makeRequest() = 0;
    void handleResult(qint64 id, QByteArray bytes);
    void setFinishedWithError(const QString& text);

protected:
    Request request();
    // A delegate that runs fn on this response's thread while the response lives.
    template <typename... Args>
    using Call = std::function<void(AsyncImageResponse*, Args...)>;
    template <typename... Args>
    Delegate<Args...> bind(std::common_type_t<Call<Args...>> fn) const {
        return Delegate<Args...>(DirectDelivery, [link = link_, fn](Args... args) {
            link->post([fn, args...](AsyncImageResponse* response) { fn(response, args...); });
        });
    }
    const std::shared_ptr<Link>& link() const { return link_; }
    // The bytes arrived but are not a picture; runs before finished is emitted.
    virtual void undecodable() {}
    QString errorText(const QString& text) const;
    // Runs fn on the GUI thread: now when already there, else posted.
    static void onGuiThread(std::function<void()> fn);

private:
    void finish();

    qint64 id_ = 0;
    QSize requestedSize_;
    QSize drawnSize_;
    double radius_ = 0;
    QImage image_;
    QString errorString_;
    std::shared_ptr<std::atomic_bool> canceled_;
    std::shared_ptr<Link> link_;
    bool finished_ = false;
};
