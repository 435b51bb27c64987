// The reader of vCard blobs from the server and the contacts model's storage.
//
// Properties: writing what was read and reading it again gives the same card; the credentials
// are never more than the blob has room for, nor more than a signed count byte holds.

#include <QDataStream>

#include "core/api/contactsserverapi.h"
#include "fuzzsupport.h"

namespace {

using VCard = ContactsServerApiInterface::VCard;
using Credential = ContactsServerApiInterface::ContactCredential;

bool sameCard(const VCard& a, const VCard& b) {
    return a.name == b.name && a.company == b.company && a.photo == b.photo &&
           a.credentials == b.credentials;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogs();
    const QByteArray blob = fuzz::bytes(data, size);
    const VCard card = ContactsServerApi::readVCard(blob);
    // A type byte and a text length per credential.
    FUZZ_CHECK(card.credentials.size() <= qMax(0, blob.size() - 1) / 5,
               "more credentials than the blob has room for");
    FUZZ_CHECK(card.credentials.size() <= 127, "more credentials than the count byte holds");
    for (const Credential& credential : card.credentials) {
        FUZZ_CHECK(credential.hash == ContactsServerApi::loginHash(credential.original),
                   "credential hash not of its text");
    }
    const VCard again = ContactsServerApi::readVCard(ContactsServerApi::writeVCard(card));
    FUZZ_CHECK(sameCard(card, again), "written card reads back different");
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    VCard card;
    card.name = QStringLiteral("Carol Smith");
    card.company = QStringLiteral("Acme");
    card.photo = QByteArray(40, 'p');
    for (int i = 0; i < 3; ++i) {
        Credential credential;
        credential.original = QStringLiteral("carol%1").arg(i);
        credential.type = qint8(i);
        card.credentials << credential;
    }
    QList<QByteArray> seeds;
    seeds << ContactsServerApi::writeVCard(card);
    seeds << ContactsServerApi::writeVCard(VCard());
    // The older form: four texts, the photo, the credentials.
    QByteArray old;
    {
        QDataStream out(&old, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_4);
        out << QStringLiteral("Carol") << QStringLiteral("Ann") << QString() << QStringLiteral("Smith")
            << QByteArray("img") << qint8(1) << qint8(2) << QStringLiteral("carol");
    }
    seeds << old;
    return seeds;
}
