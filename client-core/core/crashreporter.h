#pragma once

#include <QString>
#include <atomic>
#include <memory>

class CDebugTools;
class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

// The crash-report service that takes dumps. There are no built-in values: a platform that
// writes dumps configures it.
struct CrashReportEndpoint {
    // The service's host, optionally followed by ":" and a port.
    QString address;
    // The project number, decimal.
    QString project;
    // 32 lowercase hexadecimal characters.
    QString key;
};

// The crash hook of a platform's crash handler; the desktop installs none.
void weAreCrashed(const QString& dumpPath);

// Sends the crash dumps that earlier runs left in the crash-dump directory to the crash-report
// service, one multipart upload per "*.dmp" file, and deletes each dump that was delivered. A
// failed delivery makes the whole check run again 2000 ms later. All of it runs on the
// diagnostics thread "DebugToolsThread" of the diagnostics object it is given. Without a
// crash-dump directory (the desktop sets none) a check does nothing.
class CrashReporter : public std::enable_shared_from_this<CrashReporter> {
public:
    static constexpr int kRetryDelayMs = 2000;

    explicit CrashReporter(const std::shared_ptr<CDebugTools>& diagnostics);
    ~CrashReporter();
    CrashReporter(const CrashReporter&) = delete;
    CrashReporter& operator=(const CrashReporter&) = delete;

    // The directory searched for dumps; empty turns the checks off.
    static QString crashesPath();
    static void setCrashesPath(const QString& path);
    static CrashReportEndpoint endpoint();
    static void setEndpoint(const CrashReportEndpoint& endpoint);
    // https://<address>/api/<project>/minidump?sentry_key=<key>
    static QUrl requestUrl(const CrashReportEndpoint& endpoint);

    // Starts a check; callable from any thread. The owner must hold the reporter through a
    // shared pointer.
    void checkCrashes();

private:
    void scan();
    void onUploadFinished(QNetworkReply* reply, const QString& dumpPath);

    std::shared_ptr<CDebugTools> diagnostics_;
    // Made by the first scan that sends something; lives on the diagnostics thread as a child
    // of the thread's control object.
    QNetworkAccessManager* network_ = nullptr;
    // True from construction until a scan has sent its requests; set again by the first failed
    // upload after that, which alone schedules the next check.
    std::atomic<bool> crashCheck_{true};
};
