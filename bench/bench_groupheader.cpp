// Makes the public header of a first message to a large group (every member's devices), with
// the devices' certificates checked against the service's root and intermediate and, as the
// baseline, without the check. A later send to the same chat reuses the chat's cached header and
// makes none.
//
//   bench_groupheader [members (150)] [devices per member (2)] [rounds (5)]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/api/messages/headerprocessor.h"
#include "core/api/messages/messageencryptor.h"
#include "core/api/messages/types/devicesinfo.h"
#include "core/api/messages/types/pendingupload.h"
#include "core/utils/hashutils.h"
#include "testcertificateauthority.h"

using namespace CoreApi::ApiV2;

namespace {

// The hash depends on the member number alone, so the sender hash and the names in the device
// certificates agree wherever they are built.
QByteArray loginHash(int member) {
    return hashutils::sha256("member" + QByteArray::number(member));
}

// Milliseconds of each round's header; -1 when one could not be made.
QList<qint64> time(const PendingUpload& source, int rounds, int expectedDevices) {
    // Returned in ascending order, so callers read the minimum and maximum from its ends. One
    // failed round discards the others and leaves a single -1.
    QList<qint64> times;
    for (int round = 0; round < rounds; ++round) {
        // Each round starts from an untouched copy, because the call below fills in the device
        // lists of the upload it is given. The copy and the encryptor's setup stay outside the
        // timed span.
        PendingUpload upload = source;
        MessageEncryptor encryptor;
        encryptor.init();
        QElapsedTimer timer;
        timer.start();
        const bool made = HeaderProcessor::createPublicHeader(encryptor, upload);
        const qint64 ms = timer.elapsed();
        const DevicesInfo& reached = upload.certificatesInfo.devicesInfo;
        int count = reached.deviceIds.size();
        for (const auto& member : reached.memberDeviceIds) {
            count += member.second.size();
        }
        // A header that reaches fewer devices than asked for counts as a failure; otherwise a run
        // that dropped certificates would pass for a fast one.
        if (!made || count < expectedDevices) {
            return {-1};
        }
        times << ms;
    }
    std::sort(times.begin(), times.end());
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    const int members = argc > 1 ? std::atoi(argv[1]) : 150;
    const int devices = argc > 2 ? std::atoi(argv[2]) : 2;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    // Text that is not a number becomes 0 in atoi and ends here too. At least one round is needed
    // for the median to have an element.
    if (members < 2 || members > 2000 || devices < 1 || devices > 10 || rounds < 1) {
        std::fprintf(stderr, "usage: bench_groupheader [members] [devices] [rounds]\n");
        return 2;
    }

    // The service's chain: a P-384 root, the front end's intermediate, P-256 devices.
    TestCertificateAuthority root;
    TestCertificateAuthority intermediate(root, "Nuvaro Test Intermediate");
    PendingUpload upload;
    upload.attributes.groupChat = true;
    upload.attributes.chatId = 7;
    upload.destination.senderHash = loginHash(0);
    for (int member = 0; member < members; ++member) {
        for (int device = 0; device < devices; ++device) {
            TestCertificateAuthority::Spec spec;
            // The devices of one member share a name and differ by serial. Steps of 16 leave room
            // for the ten devices allowed: member 3, device 1 gives 3 * 16 + 2 = 50, written as
            // hex 32.
            spec.subject = {{"CN", loginHash(member).toHex()},
                            {"serialNumber", QByteArray::number(member * 16 + device + 1, 16)}};
            const QByteArray pem = intermediate.issue(spec).certificatePem;
            // Member 0 is the sender, whose certificates go in already parsed, before timing
            // starts; the others go in as PEM.
            if (member == 0) {
                upload.destination.ownCertificates << MessageEncryptor::loadPemCertToX509(pem);
            } else {
                upload.certificatesInfo.knownCertificates << pem;
            }
        }
    }
    const int expected = members * devices;

    // Must run before the two trusted fields are set: they are all that differs between the runs.
    const QList<qint64> unchecked = time(upload, rounds, expected);
    upload.trustedRootPem = root.certificatePem();
    upload.trustedIntermediateDer = intermediate.certificateDer();
    const QList<qint64> checked = time(upload, rounds, expected);
    if (unchecked.value(0) < 0 || checked.value(0) < 0) {
        std::fprintf(stderr, "a header could not be made for all %d devices\n", expected);
        return 1;
    }
    // With an even number of rounds this takes the upper middle value: index 2 of 4.
    const auto median = [](const QList<qint64>& t) { return t.at(t.size() / 2); };
    std::printf(
        "%d members x %d devices: header without the check %lld ms (min %lld, max %lld), "
        "with it %lld ms (min %lld, max %lld), ratio %.2f\n",
        members, devices, static_cast<long long>(median(unchecked)),
        static_cast<long long>(unchecked.first()), static_cast<long long>(unchecked.last()),
        static_cast<long long>(median(checked)), static_cast<long long>(checked.first()),
        static_cast<long long>(checked.last()),
        double(median(checked)) / double(qMax<qint64>(1, median(unchecked))));
    return 0;
}
