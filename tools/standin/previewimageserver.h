#pragma once

#include <QByteArray>
#include <memory>

namespace nuvaro {
namespace standin {

// A web server on 127.0.0.1 (plain HTTP, port chosen by the system) that stands for the sites
// link-preview images come from. Each path answers as the test set it; an unset path answers
// 404. Requests are served on the server's own threads; every call here is thread-safe.
class PreviewImageServer {
public:
    struct Answer {
        enum Kind {
            // 200 with the body.
            Body,
            NotFound,
            // Holds the request until release(), stop() or stallMs, then answers as Body.
            Stall,
            // 302 to location.
            Redirect,
        };
        Kind kind = NotFound;
        QByteArray body;
        QByteArray contentType = "image/png";
        // Sends the body chunked, without a length.
        bool chunked = false;
        QByteArray location;
        int stallMs = 60000;
    };

    PreviewImageServer();
    ~PreviewImageServer();
    PreviewImageServer(const PreviewImageServer&) = delete;
    PreviewImageServer& operator=(const PreviewImageServer&) = delete;

    bool start();
    // Ends stalled requests too. Called by the destructor.
    void stop();
    quint16 port() const;
    // "http://127.0.0.1:<port>" followed by path.
    QByteArray url(const QByteArray& path) const;

    void setAnswer(const QByteArray& path, const Answer& answer);
    // Lets the stalled requests answer now.
    void release();
    // Requests that arrived for the path, and those whose handling ended (answer written).
    int received(const QByteArray& path) const;
    int answered(const QByteArray& path) const;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

}  // namespace standin
}  // namespace nuvaro
