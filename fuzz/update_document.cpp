// The update-check document the update checker reads (the service's answer, unsigned).
//
// Properties: an offer only for a JSON object whose "linux64" member holds "buildVersion"; its
// build number is that member's integer; no text of the offer is longer than the document.

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include "fuzzsupport.h"
#include "utils/updateschecker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("app.updateschecker.warning=false"));
        return true;
    }();
    (void)quiet;
    const QByteArray bytes = fuzz::bytes(data, size);
    const std::optional<UpdatesChecker::Offer> offer = UpdatesChecker::readOffer(bytes);

    const QJsonObject platform =
        QJsonDocument::fromJson(bytes).object().value(QLatin1String("linux64")).toObject();
    const bool offered = platform.contains(QLatin1String("buildVersion"));
    FUZZ_CHECK(offer.has_value() == offered, "an offer without a build number, or none with one");
    if (!offer) {
        return 0;
    }
    FUZZ_CHECK(offer->buildVersion == platform.value(QLatin1String("buildVersion")).toInt(),
               "the build number is not the member's");
    for (const QString& text :
         {offer->versionString, offer->downloadUrl, offer->changelogUrl, offer->hash}) {
        FUZZ_CHECK(text.size() <= bytes.size(), "a text longer than the document");
    }
    FUZZ_CHECK(offer->changelogText.isEmpty(), "a changelog read from the document");
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    return {QByteArray(R"({"linux64": {"buildVersion": 101, "versionString": "5.0.1",
        "downloadUrl": "https://example.org/get", "changelogUrl": "https://example.org/c.txt",
        "hash": "ab12", "releaseDate": "2024-05-01T10:00:00Z", "size": 5242880}})"),
            QByteArray(R"({"linux64": {"buildVersion": "101", "size": "123456"}})"),
            QByteArray(R"({"win64": {"buildVersion": 999}})"),
            QByteArray(R"({"linux64": {"size": 1}})"),
            QByteArray(R"({"linux64": [1, 2]})"),
            QByteArray(R"([{"linux64": {"buildVersion": 1}}])"),
            QByteArray("<html>"),
            QByteArray()};
}
