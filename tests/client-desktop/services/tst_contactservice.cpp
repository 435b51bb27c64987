/*
 * Drives the contact service through one client that lives from initTestCase to cleanupTestCase. A
 * request carries a delegate made by answers_ under a text name; the answer is stored under that
 * name, and a test waits for a number of answers before it compares the stored values. The slots
 * depend on their order: the start with the core fills self_, the search fills bert_, and later
 * slots use both ids and the own id left switched on. The first slot runs before the core is
 * started and the stopped-core slot after it has ended, so both send the same batch through
 * requestEverything and expect silence.
 */
#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>
#include <QtTest>
#include <utility>
#include <vector>

#include "clientfixture.h"
#include "core/controllers/contactsgeneratedinterface.h"
#include "services/contactservice.h"
#include "standin/frontendcontacts.h"
#include "threadspy.h"

// The contact service of the composition root over a real core signed in to the stand-in as anna,
// with the peer program as bert, on the GUI thread: search, adding, names, blocking, removal and
// the support contact, the own contact id, the own profile as the peer sees it, avatars in both
// sizes, and every request dropped without a running core. The steps run in order over one core.

using NamePairs = std::vector<std::pair<QString, qint64>>;
// Answers are kept as QVariant, so the vector needs a metatype before firsts<NamePairs> can read
// it back. The alias is needed too: the comma inside the pair type would split the macro's
// argument in two.
Q_DECLARE_METATYPE(NamePairs)

using CoreApi::UpdateAvatarResult;

namespace {

// Two blanks in front, three between the words and one behind. The cleaned form drops the outer
// ones and keeps a single blank inside.
const QString kName = QStringLiteral("  Anna   Lee ");
const QString kCleanName = QStringLiteral("Anna Lee");
const QString kCompany = QStringLiteral("Quillfeather Works");
const QString kBertName = QStringLiteral("Bert Brandt");
// The first 50 characters end with the last letter of "Ravensholm", so a cut at 50 leaves no blank
// at the end that trimming would then take away.
const QString kLongName = QStringLiteral("Annabel Leontyne Quartermaine-Whitby of Ravensholm Vale");

// Makes a PNG whose size in bytes the caller can steer. A plain fill compresses to very little,
// while noise hardly compresses: 200 x 200 noisy pixels hold about 120000 bytes of colour.
QByteArray png(int width, int height, bool noise) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    if (noise) {
        // The seed is fixed, so each run gets the same picture and the same file size.
        QRandomGenerator random(7);
        for (int y = 0; y < height; ++y) {
            // Format_RGB32 expects the top byte of a pixel to be 0xFF, which a random number does
            // not give by itself.
            for (int x = 0; x < width; ++x) image.setPixel(x, y, random.generate() | 0xFF000000u);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace

class TestContactService : public servicetest::ClientFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void withoutCore();
    void startedWithTheCore();
    void ownContactId();
    void searchAddAndNames();
    void blocking();
    void removal();
    void supportContactUnknown();
    void ownProfile_data();
    void ownProfile();
    void ownProfileSeenByThePeer();
    void avatars();
    void stoppedCoreDropsRequests();
    void nothingPersonalLogged();

private:
    // The cast is not checked at run time: it holds only while the client hands out a
    // ContactService behind the interface.
    ContactService* service() { return static_cast<ContactService*>(client_->contactService()); }
    // Issues every request that goes to the core, each delegate noted under prefix.
    QStringList requestEverything(const QString& prefix);
    QList<qint64> contactList();
    QList<qint64> blockedList();
    QString displayName(qint64 id);
    // The name the peer holds for anna.
    QString nameAtPeer();

    // Zero until searchAddAndNames has found the peer; the slots that need the contact check for
    // that first.
    qint64 bert_ = 0;
    // Read from the core's own model and not from the service, so that it can serve as the
    // expected value for the service's id.
    qint64 self_ = 0;
};

// The client is made but not initialized here, because withoutCore needs a service that has no
// core behind it.
void TestContactService::initTestCase() {
    makeClient();
}

void TestContactService::cleanupTestCase() {
    stopClient();
}

void TestContactService::cleanup() {
    answers_.verify();
}

// Returns the names under which an answer could turn up, so that the caller can check in one
// comparison that none of them did. The prefix keeps the records of two callers apart.
QStringList TestContactService::requestEverything(const QString& p) {
    ContactService* s = service();
    // Before the search bert_ is still zero, so 7 takes its place and the requests carry a
    // positive id in both callers.
    const qint64 id = bert_ ? bert_ : 7;
    s->requestContactList(answers_.delegate<QList<qint64>>(p + "list"));
    s->requestBlockedContactList(answers_.delegate<QList<qint64>>(p + "blocked"));
    s->requestContactDisplayName(id, answers_.delegate<qint64, QString>(p + "name"));
    s->requestContactDisplayName(QSet<qint64>{id}, answers_.delegate<NamePairs>(p + "names"));
    // A search takes no delegate; its result comes as a signal of the contacts manager, so it adds
    // no name to the list below.
    s->requestContactSearch(twocores::kBert);
    s->requestAddFoundContact(id, answers_.delegate<qint64, bool>(p + "add"));
    s->requestRemoveContact(id, answers_.delegate<qint64, bool>(p + "remove"));
    s->setContactBlocked(id, true, answers_.delegate<qint64, bool>(p + "block"));
    s->getSupportContactId(answers_.delegate<qint64, bool>(p + "support"));
    s->requestUpdateContactNameStrings(id, kCleanName, kCompany,
                                       answers_.delegate<bool>(p + "nameStrings"));
    s->requestUpdateContactAvatar(id, png(4, 4, false), png(2, 2, false),
                                  answers_.delegate<UpdateAvatarResult>(p + "avatarUpdate"));
    s->requestPublishMyContact();
    s->setSelfContactIdAvailable(true);
    QStringList names;
    // "selfId" and "published" belong to no delegate above. They are the names under which the
    // callers watch the two signals that the last two calls could cause, so those watches must use
    // the same prefix.
    for (const QString& name : {"list", "blocked", "name", "names", "add", "remove", "block",
                                "support", "nameStrings", "avatarUpdate", "selfId", "published"}) {
        names << p + name;
    }
    return names;
}

// Clears the earlier records first, so a caller must have read whatever it still needs. A list
// holding only -1 means that no answer came, which keeps a timeout apart from an empty contact
// list.
QList<qint64> TestContactService::contactList() {
    answers_.clear();
    service()->requestContactList(answers_.delegate<QList<qint64>>("contact list"));
    return answers_.waitFor("contact list", 1)
               ? answers_.firsts<QList<qint64>>("contact list").first()
               : QList<qint64>{-1};
}

// Works like contactList, with the same -1 mark for a missing answer and the same loss of earlier
// records.
QList<qint64> TestContactService::blockedList() {
    answers_.clear();
    service()->requestBlockedContactList(answers_.delegate<QList<qint64>>("blocked list"));
    return answers_.waitFor("blocked list", 1)
               ? answers_.firsts<QList<qint64>>("blocked list").first()
               : QList<qint64>{-1};
}

// Gives a different marker text for a missing answer and for an answer about another contact, so a
// failed comparison shows which of the two happened. It clears the records as contactList does.
QString TestContactService::displayName(qint64 id) {
    answers_.clear();
    service()->requestContactDisplayName(id, answers_.delegate<qint64, QString>("display name"));
    if (!answers_.waitFor("display name", 1)) return QStringLiteral("<no answer>");
    const QVariantList answer = answers_.values("display name").first();
    return answer.value(0).toLongLong() == id ? answer.value(1).toString()
                                              : QStringLiteral("<other id>");
}

QString TestContactService::nameAtPeer() {
    const QByteArrayList contact =
        twocores::words(peer_.ask("contact " + transfertest::loginHashOf(twocores::kAnna).toHex()));
    // The name is the fourth word of the reply and travels in base64, so its blanks do not split
    // it into further words. A shorter reply gives an empty name, which fails the caller's
    // comparison instead of reading past the end.
    return QString::fromUtf8(QByteArray::fromBase64(contact.value(3)));
}

void TestContactService::withoutCore() {
    ContactService* s = service();
    QVERIFY(s);
    QVERIFY(!s->parent());
    // The byte limits depend on a core and are -1 without one, while the two picture sizes below
    // are known at any time.
    QCOMPARE(s->getSmallAvatarByteSizeLimit(), qint64(-1));
    QCOMPARE(s->getBigAvatarByteSizeLimit(), qint64(-1));
    QCOMPARE(s->getSmallAvatarSize(), QSize(120, 120));
    QCOMPARE(s->getBigAvatarSize(), QSize(512, 512));
    // Watched under the "idle " prefix that is handed to requestEverything below, so the names it
    // returns cover these two signals as well.
    answers_.watch(s, &IContactService::selfContactIdChanged, "idle selfId");
    answers_.watch(s, &IContactService::callbackPublishContactResult, "idle published");
    s->start();
    const QStringList names = requestEverything("idle ");
    // An avatar is answered at once, empty.
    s->requestContactAvatar(5, QSize(120, 120),
                            answers_.delegate<qint64, QByteArray>("idle avatar"));
    // The own id is still unknown: a profile save fails at once.
    IContactService::Profile profile;
    profile.setDisplayName(kCleanName);
    s->updateSelfContactProfile(profile, answers_.delegate<bool>("idle profile"));
    // No answer is expected, so there is no name to wait for. Only after this pause does an empty
    // record show that the requests were dropped.
    settle();
    settle();
    QCOMPARE(answers_.sequence(names), QStringList());
    // Unlike the dropped requests, this one is answered, with the id that was asked for and no
    // bytes. A caller waiting for a picture is therefore not left hanging.
    QCOMPARE(answers_.values("idle avatar"), (QList<QVariantList>{{5LL, QByteArray()}}));
    QCOMPARE(answers_.values("idle profile"), (QList<QVariantList>{{false}}));
    QCOMPARE(s->selfContactId(), qint64(0));
    answers_.clear();
}

void TestContactService::startedWithTheCore() {
    QVERIFY(client_->initialize());
    startAndSignIn();
    // A failed check inside a helper returns from the helper only, so the caller has to ask
    // whether the test has failed before it goes on.
    if (QTest::currentTestFailed()) return;
    startPeer();
    if (QTest::currentTestFailed()) return;
    // The service finds only people with a card of their own.
    QByteArray card;
    {
        QDataStream out(&card, QIODevice::WriteOnly);
        // The version is fixed so that the layout of the strings and byte arrays does not change
        // with the Qt the test is built against.
        out.setVersion(QDataStream::Qt_5_4);
        // The casts matter: the stream writes as many bytes as the type has, so qint8(1) takes one
        // byte where a plain 1 would take four.
        out << qint8(1) << kBertName << QString() << QByteArray() << qint8(1) << qint8(0)
            << twocores::kBert;
    }
    server_->standin.server.contacts().setOwnCard(bertHash_, {card, QByteArray()}, {});
    ContactService* s = service();
    // With a running core the limits are real numbers; avatars() builds a picture just to exceed
    // the first one.
    QCOMPARE(s->getSmallAvatarByteSizeLimit(), qint64(58100));
    QCOMPARE(s->getBigAvatarByteSizeLimit(), qint64(1049076));
    // These watches stay for the rest of the run: later slots clear the records and still wait for
    // "published" without watching again.
    answers_.watch(s, &IContactService::selfContactIdChanged, "selfId");
    answers_.watch(s, &IContactService::callbackPublishContactResult, "published");
    answers_.watch(s, &IContactService::callbackContactSearchResult, "searchResult");
    // The model is read on the core's thread, and the call has to be finished before the check
    // below reads self_.
    onCoreThread([this] { self_ = core_->contactsModel_->getMyId(); });
    QVERIFY(self_ > 0);
}

// Switching on asks the core and is answered later, switching off takes effect at once. Repeating
// the same switch must not signal again.
void TestContactService::ownContactId() {
    ContactService* s = service();
    s->setSelfContactIdAvailable(true);
    s->setSelfContactIdAvailable(true);
    QVERIFY(answers_.waitFor("selfId", 1));
    // Gives a second signal, caused by the repeated call, the time to show up before the list is
    // compared.
    settle();
    QCOMPARE(answers_.firsts<qlonglong>("selfId"), QList<qlonglong>{self_});
    QCOMPARE(s->selfContactId(), self_);

    s->setSelfContactIdAvailable(false);
    s->setSelfContactIdAvailable(false);
    // Compared without a wait, because the drop to 0 is signalled within the call. The second
    // switch-off adds nothing, so the record is self_, then 0.
    QCOMPARE(answers_.firsts<qlonglong>("selfId"), (QList<qlonglong>{self_, 0}));
    QCOMPARE(s->selfContactId(), qint64(0));

    // Switched off before the answer came: the answer is not taken.
    s->setSelfContactIdAvailable(true);
    s->setSelfContactIdAvailable(false);
    settle();
    // Still the two signals from before. Had the late answer been taken, it would be the third,
    // and the id would be set although it is switched off.
    QCOMPARE(answers_.count("selfId"), 2);

    s->setSelfContactIdAvailable(true);
    // The third signal is the id coming back. It stays switched on from here, which ownProfile
    // needs, since a save without a known own id fails.
    QVERIFY(answers_.waitFor("selfId", 3));
    QCOMPARE(s->selfContactId(), self_);
    answers_.clear();
}

void TestContactService::searchAddAndNames() {
    const std::shared_ptr<CoreApi::ContactsGeneratedInterface> contacts =
        client_->getContactsManager();
    QVERIFY(contacts);
    // The spy listens to the manager because the service does not report search results. The
    // shared pointer above keeps the watched object alive meanwhile.
    ThreadSpy searched(contacts.get(),
                        &CoreApi::ContactsGeneratedInterface::callbackContactSearchResult);
    service()->requestContactSearch(twocores::kBert);
    QTRY_COMPARE_WITH_TIMEOUT(searched.count(), 1, 30000);
    bert_ = searched.at(0).at(0).toLongLong();
    QVERIFY(bert_ > 0);
    QCOMPARE(qvariant_cast<CoreApi::SearchContactResult>(searched.at(0).at(1)),
             CoreApi::SearchContactResult::Found);
    // Finding a person does not add them: the contact joins the list only through the request
    // below.
    QVERIFY(!contactList().contains(bert_));

    service()->requestAddFoundContact(bert_, answers_.delegate<qint64, bool>("add"));
    QVERIFY(answers_.waitFor("add", 1));
    QCOMPARE(answers_.values("add"), (QList<QVariantList>{{bert_, true}}));
    QVERIFY(contactList().contains(bert_));

    QCOMPARE(displayName(bert_), kBertName);
    // Read before the records are cleared for the next step, and used as the expected value, since
    // this test has not set the own name itself.
    const QString own = displayName(self_);

    answers_.clear();
    service()->requestContactDisplayName(QSet<qint64>{bert_, self_},
                                         answers_.delegate<NamePairs>("pairs"));
    // An empty set is still answered, with an empty vector, so a caller may wait for it like for
    // any other.
    service()->requestContactDisplayName(QSet<qint64>{}, answers_.delegate<NamePairs>("none"));
    QVERIFY(answers_.waitFor("pairs", 1));
    QVERIFY(answers_.waitFor("none", 1));
    NamePairs pairs = answers_.firsts<NamePairs>("pairs").first();
    // The ids were passed as a QSet, which has no fixed order, so both sides are sorted by id
    // before they are compared. Which of the two ids is smaller is not known beforehand.
    std::sort(pairs.begin(), pairs.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    NamePairs expected{{kBertName, bert_}, {own, self_}};
    std::sort(expected.begin(), expected.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    QCOMPARE(pairs, expected);
    QVERIFY(answers_.firsts<NamePairs>("none").first().empty());
    // The service passes searches on; it reports none itself.
    QCOMPARE(answers_.count("searchResult"), 0);
}

void TestContactService::blocking() {
    // Qt Test runs a slot even if an earlier one failed, so a missing search result has to stop
    // the test here.
    QVERIFY(bert_ > 0);
    answers_.clear();
    service()->setContactBlocked(bert_, true, answers_.delegate<qint64, bool>("block"));
    QVERIFY(answers_.waitFor("block", 1));
    QCOMPARE(answers_.values("block"), (QList<QVariantList>{{bert_, true}}));
    QVERIFY(blockedList().contains(bert_));

    service()->setContactBlocked(bert_, false, answers_.delegate<qint64, bool>("unblock"));
    QVERIFY(answers_.waitFor("unblock", 1));
    // The flag tells that the request succeeded and not whether the contact is blocked: unblocking
    // answers true as well.
    QCOMPARE(answers_.values("unblock"), (QList<QVariantList>{{bert_, true}}));
    QVERIFY(!blockedList().contains(bert_));
}

// Needs the contact that searchAddAndNames left in the list; the last step there and in blocking()
// does not take it out.
void TestContactService::removal() {
    QVERIFY(bert_ > 0);
    answers_.clear();
    service()->requestRemoveContact(bert_, answers_.delegate<qint64, bool>("remove"));
    QVERIFY(answers_.waitFor("remove", 1));
    QCOMPARE(answers_.values("remove"), (QList<QVariantList>{{bert_, true}}));
    QVERIFY(!contactList().contains(bert_));
}

void TestContactService::supportContactUnknown() {
    answers_.clear();
    service()->getSupportContactId(answers_.delegate<qint64, bool>("support"));
    QVERIFY(answers_.waitFor("support", 1));
    // An unknown support contact is still an answer, -1 with false, whereas a stopped core gives
    // none.
    QCOMPARE(answers_.values("support"), (QList<QVariantList>{{-1LL, false}}));
}

// An empty "kept" marks a name that must be refused, and ownProfile derives the expected answer
// from it.
void TestContactService::ownProfile_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("kept");
    QTest::newRow("blanks around and doubled") << kName << kCleanName;
    QTest::newRow("60 characters cut to 50") << kLongName + kLongName.left(4) << kLongName.left(50);
    // A tab is removed and not turned into a blank, so the two words run together.
    QTest::newRow("tab between words") << QStringLiteral("Anna\tLee") << QStringLiteral("AnnaLee");
    // Two characters are too few for a name, so this one is refused although nothing in it needs
    // cleaning.
    QTest::newRow("two letters") << QStringLiteral("Al") << QString();
    QTest::newRow("blanks only") << QStringLiteral("   ") << QString();
}

// A refused name (kept is empty) answers false and leaves the stored name and the server alone.
void TestContactService::ownProfile() {
    QFETCH(QString, given);
    QFETCH(QString, kept);
    QCOMPARE(service()->selfContactId(), self_);
    // Taken before the save and before the records are cleared; a refused name must leave exactly
    // this one in place.
    const QString before = displayName(self_);
    answers_.clear();
    IContactService::Profile profile;
    QVERIFY(profile.isNull());
    profile.setDisplayName(given);
    profile.setCompanyName(kCompany);
    QVERIFY(!profile.isNull());
    service()->updateSelfContactProfile(profile, answers_.delegate<bool>("saved"));
    QVERIFY(answers_.waitFor("saved", 1));
    QCOMPARE(answers_.firsts<bool>("saved"), QList<bool>{!kept.isEmpty()});
    if (kept.isEmpty()) {
        settle();
        // Counted before displayName is called, because that call clears the records and would
        // make the count zero in any case.
        QCOMPARE(answers_.count("published"), 0);
        QCOMPARE(displayName(self_), before);
        return;
    }
    QVERIFY(answers_.waitFor("published", 1));
    QCOMPARE(answers_.firsts<CoreApi::PublishContactResult>("published"),
             QList<CoreApi::PublishContactResult>{CoreApi::PublishContactResult(0)});
    QCOMPARE(displayName(self_), kept);
}

void TestContactService::ownProfileSeenByThePeer() {
    IContactService::Profile profile;
    profile.setDisplayName(kName);
    answers_.clear();
    service()->updateSelfContactProfile(profile, answers_.delegate<bool>("saved"));
    // Waits for the publication and not just for the save, since the peer can only see what has
    // reached the server. The save is then read without a wait of its own, so it must have been
    // answered by that time.
    QVERIFY(answers_.waitFor("published", 1));
    QCOMPARE(answers_.firsts<bool>("saved"), QList<bool>{true});
    const QByteArrayList found = twocores::words(peer_.ask("search " + twocores::kAnna.toUtf8()));
    QVERIFY2(found.value(0) == "ok", found.join(' ') + peer_.errorOutput());
    QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(found.value(4))), kCleanName);
    QCOMPARE(nameAtPeer(), kCleanName);

    profile.setDisplayName(QStringLiteral("Al"));
    service()->updateSelfContactProfile(profile, answers_.delegate<bool>("refused"));
    QVERIFY(answers_.waitFor("refused", 1));
    QCOMPARE(answers_.firsts<bool>("refused"), QList<bool>{false});
    settle();
    // The records were not cleared after the first save, so one publication is the old one and the
    // refused name has added none.
    QCOMPARE(answers_.count("published"), 1);
    QCOMPARE(nameAtPeer(), kCleanName);
}

void TestContactService::avatars() {
    ContactService* s = service();
    const QByteArray big = png(512, 512, false);
    const QByteArray small = png(120, 120, false);
    // The two pictures must differ, or the comparisons below could not tell which of them was
    // returned.
    QVERIFY(!big.isEmpty() && !small.isEmpty() && big != small);
    answers_.clear();
    s->requestUpdateContactAvatar(self_, big, small,
                                  answers_.delegate<UpdateAvatarResult>("update"));
    QVERIFY(answers_.waitFor("update", 1));
    QCOMPARE(answers_.firsts<UpdateAvatarResult>("update"),
             QList<UpdateAvatarResult>{UpdateAvatarResult::Success});

    // Fetches the own avatar for one size. The size is part of the record's name, and the two
    // marker texts keep a missing answer and a foreign id apart from an empty picture.
    const auto avatar = [&](QSize size) {
        const QString name = QStringLiteral("avatar %1x%2").arg(size.width()).arg(size.height());
        answers_.clear();
        s->requestContactAvatar(self_, size, answers_.delegate<qint64, QByteArray>(name));
        if (!answers_.waitFor(name, 1)) return QByteArray("<no answer>");
        const QVariantList answer = answers_.values(name).first();
        return answer.value(0).toLongLong() == self_ ? answer.value(1).toByteArray()
                                                     : QByteArray("<other id>");
    };
    QCOMPARE(avatar(QSize(120, 120)), small);
    QCOMPARE(avatar(QSize(60, 60)), small);
    // One side above 120 is enough for the big picture, whichever side it is: 121 x 50 and 50 x
    // 121 get it, 120 x 120 does not.
    QCOMPARE(avatar(QSize(121, 50)), big);
    QCOMPARE(avatar(QSize(50, 121)), big);

    const QByteArray oversized = png(200, 200, true);
    // Guards the test itself: a picture within the limit would be accepted and prove nothing.
    QVERIFY(oversized.size() > 58100);
    answers_.clear();
    s->requestUpdateContactAvatar(self_, big, oversized,
                                  answers_.delegate<UpdateAvatarResult>("oversized"));
    QVERIFY(answers_.waitFor("oversized", 1));
    QCOMPARE(answers_.firsts<UpdateAvatarResult>("oversized"),
             QList<UpdateAvatarResult>{UpdateAvatarResult::AvatarOversize});
    // The refusal covers the whole update, so the small picture from before is still the one
    // returned.
    QCOMPARE(avatar(QSize(120, 120)), small);

    // What the profile page sends for "Delete avatar".
    answers_.clear();
    s->requestUpdateContactAvatar(self_, QByteArray(), QByteArray(),
                                  answers_.delegate<UpdateAvatarResult>("deleted"));
    QVERIFY(answers_.waitFor("deleted", 1));
    QCOMPARE(answers_.firsts<UpdateAvatarResult>("deleted"),
             QList<UpdateAvatarResult>{UpdateAvatarResult::Success});
    // Both sizes are gone after one update with two empty pictures.
    QCOMPARE(avatar(QSize(120, 120)), QByteArray());
    QCOMPARE(avatar(QSize(512, 512)), QByteArray());
}

void TestContactService::stoppedCoreDropsRequests() {
    client_->coreService()->stopCore(answers_.delegate<CoreApi::OpResult>("stopped"));
    QVERIFY(answers_.waitFor("stopped", 1));
    QVERIFY(!client_->getContactsManager());
    // Stopping may still bring signals of its own. They are let through and then cleared, so that
    // the records below belong to the requests alone.
    settle();
    answers_.clear();
    ContactService* s = service();
    // requestEverything asks for the own id again; without a core that must neither change nor
    // reset the value read here.
    const qint64 self = s->selfContactId();
    // The empty prefix makes the returned names match the watches set in startedWithTheCore, so
    // "selfId" and "published" are covered too.
    const QStringList names = requestEverything(QString());
    s->requestContactAvatar(self_, QSize(512, 512),
                            answers_.delegate<qint64, QByteArray>("avatar"));
    settle();
    settle();
    QCOMPARE(answers_.sequence(names), QStringList());
    QCOMPARE(answers_.values("avatar"), (QList<QVariantList>{{self_, QByteArray()}}));
    QCOMPARE(s->getSmallAvatarByteSizeLimit(), qint64(-1));
    QCOMPARE(s->getBigAvatarByteSizeLimit(), qint64(-1));
    QCOMPARE(s->selfContactId(), self);
}

void TestContactService::nothingPersonalLogged() {
    const QString printed = log_->all();
    // Without this check an empty log would pass the loop below, which only looks for texts that
    // must be missing. The line comes from the publications in the profile slots.
    QVERIFY2(printed.contains("onPublishContactResult Ok"), "the service's log was not captured");
    for (const QString& text : {kCleanName, kCompany, kLongName.left(50), kBertName}) {
        QVERIFY2(!printed.contains(text), qPrintable(text));
    }
}

// The slots need an event loop but no window system; QImage and its PNG writer work without a GUI
// application.
QTEST_GUILESS_MAIN(TestContactService)
#include "tst_contactservice.moc"
