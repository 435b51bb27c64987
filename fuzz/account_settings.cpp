// The client settings and the cached chat horizons that the account model keeps in the
// settings store: a map and a list in data-stream form.
//
// Properties: no more items than bytes; what was read writes back to bytes that read the same
// (write(read(x)) is a fixed point from the first round on).

#include "core/models/accountsmodel.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = fuzz::bytes(data, size);

    const QMap<QString, QString> settings = AccountsModel::decodeClientSettings(input);
    FUZZ_CHECK(settings.size() <= input.size(), "more settings than bytes");
    const QByteArray settingsAgain = AccountsModel::encodeClientSettings(settings);
    FUZZ_CHECK(AccountsModel::decodeClientSettings(settingsAgain) == settings,
               "written settings read back as others");

    const QList<ChatFirstMessagesInfo> horizons = AccountsModel::decodeCachedHorizons(input);
    FUZZ_CHECK(horizons.size() <= input.size(), "more horizons than bytes");
    const QByteArray horizonsAgain = AccountsModel::encodeCachedHorizons(horizons);
    const QList<ChatFirstMessagesInfo> reread = AccountsModel::decodeCachedHorizons(horizonsAgain);
    FUZZ_CHECK(reread.size() == horizons.size(), "written horizons read back as another count");
    for (int i = 0; i < reread.size(); ++i) {
        FUZZ_CHECK(reread.at(i).chatId == horizons.at(i).chatId &&
                       reread.at(i).firstMessageId == horizons.at(i).firstMessageId &&
                       reread.at(i).firstServiceMessageId == horizons.at(i).firstServiceMessageId,
                   "written horizon read back as another");
    }
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    QList<QByteArray> seeds;
    seeds << AccountsModel::encodeClientSettings({})
          << AccountsModel::encodeClientSettings(
                 {{QStringLiteral("errors_reports"), QStringLiteral("1")},
                  {QStringLiteral("limit"), QString()}});
    seeds << AccountsModel::encodeCachedHorizons({})
          << AccountsModel::encodeCachedHorizons(
                 {{11, 100, QStringLiteral("s-1")}, {-1, 0, QString()}});
    return seeds;
}
