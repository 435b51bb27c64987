// The reader of the address book the platform hands to the contacts model as one text.
//
// Properties: never more entries than groups of four fields; every entry has a platform id and
// the hash of its credential; no two entries are equal; a refused text is malformed (no fields,
// a field count that is not a multiple of four, an empty platform id).

#include "core/models/contactsmodel.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogs();
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    for (const int format : {int(ContactsModel::IdAndCredential), int(ContactsModel::FullEntry)}) {
        QList<_ContactSync> entries;
        qint64 credentials = 0;
        qint64 duplicates = 0;
        const bool ok =
            ContactsModel::parseContactsDataString(text, &entries, &credentials, format, &duplicates);
        const int fields = text.split(QLatin1Char(',')).size();
        const int group = format == ContactsModel::IdAndCredential ? 2 : 4;
        FUZZ_CHECK(entries.size() <= fields / group, "more entries than field groups");
        FUZZ_CHECK(credentials <= fields / group, "more credentials than field groups");
        if (ok) {
            FUZZ_CHECK(fields % 4 == 0, "accepted a field count not a multiple of four");
            FUZZ_CHECK(entries.size() + duplicates == fields / group,
                       "entries and duplicates do not add up to the groups");
        }
        for (int i = 0; i < entries.size(); ++i) {
            const _ContactSync& e = entries.at(i);
            FUZZ_CHECK(!e.platformId.isEmpty(), "entry without platform id");
            FUZZ_CHECK(e.credentialHash == ContactsModel::credentialHash(e.credential),
                       "credential hash not of its text");
            FUZZ_CHECK(e.credential == e.credential.trimmed(), "credential not trimmed");
            for (int j = 0; j < i; ++j) {
                FUZZ_CHECK(!(entries.at(j) == e), "an entry equal to an earlier one kept");
            }
        }
    }
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    return {
        QByteArrayLiteral("p1,+79161234567, +7 916 123-45-67 ,Anna"),
        QByteArrayLiteral("a,+74444444444,x,X,b, +74444444444 ,y,Y"),
        QByteArrayLiteral("p1,,555 1,Bob,p2,carol@mail.test,carol@mail.test,Carol"),
        QByteArrayLiteral(",1,2,3"),
        QByteArrayLiteral("p1,1,2,3,4"),
    };
}
