// Stores messages through the messages storage, pages a chat's history back by date and
// searches a chat's texts as the search panel does, once on the encrypted container and once on
// a plain SQLite file, and prints how much slower the container is.
//
//   bench_messagesstorage [messages (100000)] [pages (1000)] [page size (50)]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/cryptocontainer/cryptocontainer.h"
#include "core/cryptocontainer/qsql_sqlite_unencrypted.h"
#include "core/storages/chatslocalstorage.h"
#include "core/storages/localcontactsstorage.h"
#include "core/storages/localmessagesstorage.h"

namespace {

// Chat ids run from 1 to this number. It is also the smallest message count main accepts, so each
// chat holds at least one message.
constexpr int kChats = 10;
// Received messages are stored in packs, as the messages model does.
constexpr int kPackSize = 500;
// The round number picks the chat, so 20 rounds over 10 chats search each chat twice for each
// word. The phase label in main spells this count out as text, as it does the pack size, and has
// to be changed along with it.
constexpr int kSearchRounds = 20;

// The sums of one run. wordMs is indexed by the position of the word in workload's list, and
// main's list of descriptions follows the same order. The two message counts are there to show
// that both runs did the same work.
struct Timings {
    double storeMs = 0;
    double pagesMs = 0;
    double searchMs = 0;
    double wordMs[4] = {};
    qint64 messagesRead = 0;
    qint64 messagesFound = 0;
};

// A failure is printed with its statement and returned as false, so callers can chain statements
// with && and stop at the first one that fails.
bool run(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery query(db);
    if (!query.exec(sql)) {
        std::fprintf(stderr, "%s failed\n", qPrintable(sql));
        return false;
    }
    return true;
}

// Every chat gets messages / kChats messages, one second apart, with a delivery status each.
bool workload(const QSqlDatabase& db, const std::shared_ptr<CryptoContainerInterface>& container,
              int messages, int pages, int pageSize, Timings* t) {
    // A null container, as runPlain passes, leaves the storages working on db alone.
    LocalContactsStorage contacts(nullptr, db);
    ChatsLocalStorage chats(nullptr, db);
    LocalMessagesStorage storage(nullptr, db, container, nullptr);
    if (!contacts.initialize() || !chats.initialize() || !storage.initialize()) {
        std::fprintf(stderr, "storages did not initialise\n");
        return false;
    }
    // The messages below carry contactId 2 and chatIds 1 to kChats, so these rows are put in place
    // before the first message is stored.
    if (!run(db, QStringLiteral("INSERT INTO Contacts(id) VALUES(1), (2)"))) {
        return false;
    }
    for (int chat = 1; chat <= kChats; ++chat) {
        if (!run(db, QStringLiteral("INSERT INTO Chats(id) VALUES(%1)").arg(chat))) {
            return false;
        }
    }

    const qint64 start = 1700000000000;
    const QByteArray sender = QByteArrayLiteral("\x5e\x4d\x11\x90\x21\x07\x3c\xaa");
    QElapsedTimer timer;
    // Started after the tables and the contact and chat rows exist, so the store time covers
    // messages and delivery statuses only.
    timer.start();
    for (int i = 0; i < messages; ++i) {
        // Each multiple of the pack size closes the pack before it and opens the next; message 0
        // only opens one. 1200 messages make packs of 500, 500 and 200, the last one closed after
        // the loop.
        if (i % kPackSize == 0) {
            if (i > 0) {
                storage.endProcessingMessagePack();
            }
            storage.beginProcessingMessagePack();
        }
        LocalMessagesStorageInterface::_MessageData data;
        // Message 0 goes to chat 1, message 9 to chat 10 and message 10 to chat 1 again, so
        // neighbours within one chat are ten seconds apart.
        data.chatId = 1 + i % kChats;
        data.contactId = 2;
        data.text = QStringLiteral("message %1 of the benchmark with a few words of text").arg(i);
        // Dates rise strictly with i, which lets the paging below use a date as its position. The
        // product is taken in 64 bits because i * 1000 would overflow an int from message 2147484
        // on.
        data.dateTime = QDateTime::fromMSecsSinceEpoch(start + qint64(i) * 1000, Qt::UTC);
        data.senderMessageId = quint64(i) + 1;
        data.senderHash = sender;
        data.serverMessageId = i + 1;
        qint64 id = 0;
        if (!storage.addNewMessage(data, id, false) ||
            !storage.updateDeliveryStatus(i + 1, sender, data.dateTime,
                                          CoreApi::MessageDeliveryStatus::Delivered)) {
            std::fprintf(stderr, "storing message %d failed\n", i);
            return false;
        }
    }
    // Ending the last pack belongs to the timed work, so the clock is read only after it.
    storage.endProcessingMessagePack();
    t->storeMs = timer.nsecsElapsed() / 1e6;

    // Page back through the chats' histories from their newest message, as a scrolling view
    // does; a chat that runs out starts again from its end.
    const QDateTime end =
        QDateTime::fromMSecsSinceEpoch(start + qint64(messages) * 1000 + 1, Qt::UTC);
    // Indexed by chat id, hence the extra element; slot 0 is not used. Each chat keeps its own
    // position because the pages take turns between chats.
    QDateTime from[kChats + 1];
    for (auto& f : from) {
        f = end;
    }
    timer.restart();
    for (int page = 0; page < pages; ++page) {
        const int chat = 1 + page % kChats;
        QList<std::shared_ptr<_Message>> list;
        if (!storage.getChatMessages(chat, from[chat], pageSize, list)) {
            std::fprintf(stderr, "page %d failed\n", page);
            return false;
        }
        t->messagesRead += list.size();
        // The first entry's date is the next position, which relies on the list coming oldest
        // first. With the defaults a chat has 10000 messages and gets 100 pages of 50, so it goes
        // back through 5000 of them and does not run out.
        from[chat] = list.isEmpty() ? end : list.first()->dateTime;
    }
    t->pagesMs = timer.nsecsElapsed() / 1e6;

    // The panel's requests: at most 100 ids, for a word in every text, a prefix, a word in none
    // and one letter, which no prefix index serves.
    const QString words[4] = {QStringLiteral("benchmark"), QStringLiteral("messa"),
                              QStringLiteral("nowhere"), QStringLiteral("w")};
    for (int round = 0; round < kSearchRounds; ++round) {
        for (int w = 0; w < 4; ++w) {
            QList<qint64> ids;
            // Restarted for each search, so the bookkeeping between searches is not counted.
            timer.restart();
            if (!storage.searchChatMessages(1 + round % kChats, words[w], 0, 100, ids)) {
                std::fprintf(stderr, "search for %s failed\n", qPrintable(words[w]));
                return false;
            }
            const double ms = timer.nsecsElapsed() / 1e6;
            t->wordMs[w] += ms;
            t->searchMs += ms;
            t->messagesFound += ids.size();
        }
    }
    return true;
}

bool runEncrypted(const QString& path, int messages, int pages, int pageSize, Timings* t) {
    auto container = std::make_shared<CoreApi::CryptoContainer>(nullptr, nullptr, path);
    auto created = CoreApi::ContainerCreationResult::UnknownError;
    // The result is read right after createContainer returns, so the signal has to arrive during
    // that call. If none does, created stays UnknownError and the run counts as failed.
    QObject::connect(container.get(), &CryptoContainerInterface::callbackCreateContainerResult,
                     [&created](CoreApi::ContainerCreationResult result) { created = result; });
    // The program's own start size; the container grows in its usual steps.
    container->createContainer(path, QStringLiteral("bench"), 10 * 1048576);
    if (created != CoreApi::ContainerCreationResult::Success) {
        std::fprintf(stderr, "container creation failed\n");
        return false;
    }
    // The storages are locals of workload and are gone when it returns, before the database under
    // them is closed.
    const bool ok = workload(container->getSqlDatabase(), container, messages, pages, pageSize, t);
    container->closeDB();
    return ok;
}

bool runPlain(const QString& path, int messages, int pages, int pageSize, Timings* t) {
    const QString name = QStringLiteral("bench-plain");
    bool ok = false;
    {
        // QSqlDatabase takes ownership of the driver. The inner block ends the life of db before
        // the connection is removed by name; Qt requires that no QSqlDatabase object still uses a
        // connection being removed. ok is declared outside so that it outlives the block.
        QSqlDatabase db = QSqlDatabase::addDatabase(new nuvaro::QSQLiteDriver(), name);
        db.setDatabaseName(path);
        // What the container sets up on its own connection.
        ok = db.open() && run(db, QStringLiteral("PRAGMA foreign_keys=ON")) &&
             run(db, QStringLiteral("CREATE TABLE IF NOT EXISTS storageMigrationVersionsTable(key "
                                    "TEXT NOT NULL PRIMARY KEY, value INTEGER NOT NULL)")) &&
             run(db, QStringLiteral("CREATE TABLE IF NOT EXISTS thumbnails (  Id  INTEGER NOT "
                                    "NULL PRIMARY KEY AUTOINCREMENT,  thumbnail  BLOB,  refcount "
                                    "INTEGER);")) &&
             workload(db, nullptr, messages, pages, pageSize, t);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Text that is not a number gives 0 and is raised to the minimum. With 25 messages, chats 1 to
    // 5 hold three each and the others two.
    const int messages = argc > 1 ? std::max(kChats, std::atoi(argv[1])) : 100000;
    const int pages = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
    const int pageSize = argc > 3 ? std::max(1, std::atoi(argv[3])) : 50;

    // Both database files live here and are deleted with the directory when main returns.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        return 1;
    }
    Timings plain;
    Timings secure;
    if (!runPlain(dir.filePath(QStringLiteral("plain.db")), messages, pages, pageSize, &plain) ||
        !runEncrypted(dir.filePath(QStringLiteral("container.bin")), messages, pages, pageSize,
                      &secure)) {
        return 1;
    }
    // The ratios mean something only if both runs read and found the same number of messages.
    if (plain.messagesRead != secure.messagesRead || plain.messagesFound != secure.messagesFound) {
        std::fprintf(stderr, "the two runs read or found different messages\n");
        return 1;
    }

    std::printf(
        "messages storage: container vs plain SQLite, %d messages in %d chats, %d pages "
        "of %d (%lld messages read)\n",
        messages, kChats, pages, pageSize, static_cast<long long>(plain.messagesRead));
    std::printf("%-26s %12s %12s %8s\n", "phase", "plain ms", "container ms", "ratio");
    const struct {
        const char* name;
        double plain;
        double secure;
    } phases[] = {
        {"store (packs of 500)", plain.storeMs, secure.storeMs},
        {"history pages by date", plain.pagesMs, secure.pagesMs},
        {"searches (4 words x 20)", plain.searchMs, secure.searchMs},
        {"total", plain.storeMs + plain.pagesMs + plain.searchMs,
         secure.storeMs + secure.pagesMs + secure.searchMs},
    };
    for (const auto& p : phases) {
        // The lower bound keeps a phase measured as zero from dividing by zero. 200 ms plain and
        // 250 ms in the container print as 1.25x.
        std::printf("%-26s %12.1f %12.1f %7.2fx\n", p.name, p.plain, p.secure,
                    p.secure / std::max(p.plain, 1e-6));
    }
    const char* words[] = {"a word in every text", "a prefix of a word in every text",
                           "a word in none", "one letter"};
    for (int w = 0; w < 4; ++w) {
        // wordMs holds the sum over all rounds, one search each, so dividing by the rounds gives
        // the mean: 50 ms over 20 rounds prints as 2.50 ms.
        std::printf("one search of a chat of %d messages, %s: plain %.2f ms, container %.2f ms\n",
                    messages / kChats, words[w], plain.wordMs[w] / kSearchRounds,
                    secure.wordMs[w] / kSearchRounds);
    }
    return 0;
}
