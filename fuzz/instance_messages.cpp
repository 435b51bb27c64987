// The messages a later run of the program sends to the running one over the local channel.
//
// Properties: at most one request per message; activation only for the exact text; an open
// request only for the case-sensitive prefix, carrying exactly the rest of the text.

#include <QLoggingCategory>

#include "fuzzsupport.h"
#include "singleinstance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("app.singleInstance.warning=false"));
        return true;
    }();
    (void)quiet;
    static SingleInstance instance(QStringLiteral("/nonexistent/fuzz"));
    int activations = 0;
    QStringList urls;
    const QMetaObject::Connection activated = QObject::connect(
        &instance, &SingleInstance::activationRequested, [&activations] { ++activations; });
    const QMetaObject::Connection opened =
        QObject::connect(&instance, &SingleInstance::openUrlRequested,
                         [&urls](const QString& url) { urls.append(url); });

    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    instance.onMessageReceived(text);
    QObject::disconnect(activated);
    QObject::disconnect(opened);

    const QString prefix = QStringLiteral("request-open-url:");
    FUZZ_CHECK(activations + urls.size() <= 1, "more than one request from one message");
    FUZZ_CHECK((activations == 1) == (text == QLatin1String("request-activate")),
               "activation from another text");
    FUZZ_CHECK(urls.size() == (text.startsWith(prefix) ? 1 : 0), "open request without prefix");
    FUZZ_CHECK(urls.isEmpty() || urls.first() == text.mid(prefix.size()), "url is not the rest");
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    return {QByteArray("request-activate"),
            QByteArray("request-open-url:https://example.org/x"),
            QByteArray("request-open-url:"),
            QByteArray("request-open-url:file:///tmp/a b.txt"),
            QByteArray("REQUEST-ACTIVATE"),
            QByteArray("request-activate\0", 17),
            QByteArray("request-open-url:\xff\xfe"),
            QByteArray()};
}
