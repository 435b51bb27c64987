#pragma once

// The service fixture with the composition root around its core, as the program holds it: the
// core made but not started, handed to a Client; initialize() starts it and the services. The
// application's own log lines are kept, with their debug lines on.

#include <memory>

#include "applogcapture.h"
#include "client.h"
#include "core/controllers/filesgeneratedinterface.h"
#include "core/rtaudio/oggopusfile.h"
#include "memoryfile.h"
#include "servicefixture.h"
#include "services/accountservice.h"
#include "services/contactservice.h"

namespace servicetest {

class ClientFixture : public ServiceFixture {
protected:
    // ClientType: the composition root or a subclass that answers some of its getters itself.
    template <typename ClientType = Client>
    void makeClient() {
        makeCore();
        if (QTest::currentTestFailed()) return;
        // After the core, which installs its own message handler.
        log_ = std::make_unique<AppLogCapture>();
        QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false\napp.*.debug=true"));
        client_ = std::make_unique<ClientType>();
        client_->preInitialise(api_);
    }

    // Without a user interface the composition root leaves the own contact to the test: the
    // contact service learns it once an account is present, as the program's screens have it.
    void followOwnContact() {
        auto* contacts = static_cast<ContactService*>(client_->contactService());
        QObject::connect(client_->accountService(), &AccountService::accountStateChanged, contacts,
                         [contacts](CoreApi::AccountStateResult state) {
                             contacts->setSelfContactIdAvailable(
                                 state != CoreApi::AccountStateResult::NoAccountPresent);
                         });
    }

    // The services go with the client, before the core stops.
    void stopClient() {
        client_.reset();
        stopAll();
        log_.reset();
    }

    // Writes a file of the container, making its folder.
    bool writeFile(const QString& path, const QByteArray& bytes) {
        bool written = false;
        onCoreThread([&] {
            const auto files = api_->createFilesManager();
            const QString folder = path.left(path.lastIndexOf(QLatin1Char('/')));
            if (!files->pathExist(folder)) files->createDirectory(folder);
            const std::shared_ptr<CoreApi::FileGeneratedInterface> file = files->getFile(path);
            if (!file || file->open(CoreApi::FileOpenMode::Write) != CoreApi::FileResult::Ok)
                return;
            written = file->write(bytes) == CoreApi::FileResult::Ok;
            file->close();
        });
        return written;
    }

    // The bytes of a voice message file of 20 ms SILK frames whose comments give its duration
    // and the meter.
    static QByteArray voiceFileBytes(const QByteArray& meter, int frames = 50) {
        const auto memory = std::make_shared<MemoryFile>();
        OggOpusFile writer(memory);
        writer.initOpusLogicalStream(16000, 1);
        writer.addComment("DURATION", QByteArray::number(frames * 20).rightJustified(10, '0'));
        writer.addComment("METER", meter);
        if (writer.open(CoreApi::FileOpenMode::Write) != 0) return QByteArray();
        for (int n = 0; n < frames; ++n) {
            QByteArray packet(20, char(n));
            packet[0] = char(0x48);  // one 20 ms SILK frame
            writer.writePacket(packet, 320);
        }
        writer.close();
        return memory->data();
    }

    // A voice message file of a second (1000 ms) in the container.
    bool writeVoiceFile(const QString& path, const QByteArray& meter) {
        const QByteArray bytes = voiceFileBytes(meter);
        return !bytes.isEmpty() && writeFile(path, bytes);
    }

    std::unique_ptr<AppLogCapture> log_;
    std::unique_ptr<Client> client_;
};

}  // namespace servicetest
