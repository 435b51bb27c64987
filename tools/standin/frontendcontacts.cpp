// The contact requests the front-end stand-in answers: own and contacts' vCards and avatars,
// contact lists, block lists, the address-book import, and the activity status relayed to the
// receivers' sessions.

#include "frontendcontacts.h"

#include <QDataStream>
#include <QDateTime>
#include <QLoggingCategory>

#include "frontendcodes.h"
#include "frontendlistener.h"
#include "frontendserverstate.h"
#include "frontendsession.h"
#include "standincontrol.h"
#include "wirereader.h"

namespace nuvaro {
namespace standin {

// ---- State -----------------------------------------------------------------------------------

qint64 ContactService::nextStamp() {
    // Stamps strictly increase even within one millisecond or when the clock goes back: after
    // 5000, a clock at 4990 gives 5001 and one at 7000 gives 7000. contactsSince() relies on this
    // to miss no change. The callers hold mutex_, which guards lastStamp_.
    lastStamp_ = qMax(lastStamp_ + 1, QDateTime::currentMSecsSinceEpoch());
    return lastStamp_;
}

// The card and the hashes it is published to change under one lock, so they stay a pair. persist()
// is called after the lock is released, as in the other methods here that change cards or lists.
void ContactService::setOwnCard(const QByteArray& owner, const ContactCard& card,
                                const QList<QByteArray>& contactsHashes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        own_.insert(owner, card);
        ownContacts_.insert(owner, contactsHashes);
    }
    persist();
}

std::optional<ContactCard> ContactService::ownCard(const QByteArray& owner) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = own_.constFind(owner);
    if (it == own_.constEnd()) return std::nullopt;
    return *it;
}

// An owner without a card and one whose card was published to nobody both give an empty list;
// ownCard() tells them apart.
QList<QByteArray> ContactService::ownCardContacts(const QByteArray& owner) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ownContacts_.value(owner);
}

void ContactService::saveContactCard(const QByteArray& owner, const QByteArray& contact,
                                     const ContactCard& card) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The key is the pair of owner and contact, so each owner keeps a separate copy for the
        // same contact, and saving again replaces it.
        saved_.insert({owner, contact}, card);
    }
    persist();
}

// The copy the owner saved goes before the card the contact published. Only when neither exists is
// the result empty.
std::optional<ContactCard> ContactService::contactCard(const QByteArray& owner,
                                                       const QByteArray& contact) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto saved = saved_.constFind({owner, contact});
    if (saved != saved_.constEnd()) return *saved;
    const auto own = own_.constFind(contact);
    if (own != own_.constEnd()) return *own;
    return std::nullopt;
}

void ContactService::addContact(const QByteArray& owner, const QByteArray& contact) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The index operators create the list and the entry when they are missing. A contact that
        // was removed comes back by losing kRemoved, with its other flags kept. The stamp is
        // renewed even for a contact already on the list, so contactsSince() reports it again.
        ContactEntry& entry = lists_[owner][contact];
        entry.loginHash = contact;
        entry.flags = quint16(entry.flags & ~kRemoved);
        entry.updateTimestamp = nextStamp();
    }
    persist();
}

// The entry stays in the list with kRemoved set, since contactsSince() could not report a removal
// if the entry were erased. Removing an unknown or already removed contact returns false and
// leaves the stamp alone.
bool ContactService::removeContact(const QByteArray& owner, const QByteArray& contact) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto list = lists_.find(owner);
        if (list == lists_.end()) return false;
        auto it = list->find(contact);
        if (it == list->end() || (it->flags & kRemoved) != 0) return false;
        it->flags = quint16(it->flags | kRemoved);
        it->updateTimestamp = nextStamp();
    }
    persist();
    return true;
}

// Returns the changes after a stamp, removed contacts included, oldest first. The bound is
// exclusive: with stamps 100, 200 and 300, a since of 200 gives only the last, so a client that
// passes the newest stamp it has seen does not get that entry twice.
QList<ContactEntry> ContactService::contactsSince(const QByteArray& owner, qint64 since) const {
    std::lock_guard<std::mutex> lock(mutex_);
    QList<ContactEntry> entries;
    for (const ContactEntry& entry : lists_.value(owner))
        if (entry.updateTimestamp > since) entries.append(entry);
    std::sort(entries.begin(), entries.end(), [](const ContactEntry& a, const ContactEntry& b) {
        return a.updateTimestamp < b.updateTimestamp;
    });
    return entries;
}

// Blocking twice keeps one entry and returns false without saving. Unlike the contact list, this
// list has no stamps or removal flags: unblock() really takes the hash out, and blocked() returns
// the whole list.
bool ContactService::block(const QByteArray& owner, const QByteArray& credentialHash) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        QList<QByteArray>& list = blocked_[owner];
        if (list.contains(credentialHash)) return false;
        list.append(credentialHash);
    }
    persist();
    return true;
}

bool ContactService::unblock(const QByteArray& owner, const QByteArray& credentialHash) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (blocked_[owner].removeAll(credentialHash) == 0) return false;
    }
    persist();
    return true;
}

QList<QByteArray> ContactService::blocked(const QByteArray& owner) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return blocked_.value(owner);
}

// announceMutex_ is also held while a listener runs, so when this returns the previous listener
// has finished and will not be called again. A listener must not set listeners or announce from
// inside its call, as the mutex is not recursive. An empty function turns the announcements off.
void ContactService::setPublishedListener(std::function<void(const PublishedCard&)> listener) {
    std::lock_guard<std::mutex> announcing(announceMutex_);
    publishedListener_ = std::move(listener);
}

void ContactService::setImportedListener(std::function<void(const ImportedCards&)> listener) {
    std::lock_guard<std::mutex> announcing(announceMutex_);
    importedListener_ = std::move(listener);
}

// mutex_ is not taken here, so the listener may call the methods that read or change cards. It
// runs on the caller's thread, and the caller waits for it.
void ContactService::announcePublished(const PublishedCard& card) {
    std::lock_guard<std::mutex> announcing(announceMutex_);
    if (publishedListener_) publishedListener_(card);
}

void ContactService::announceImported(const ImportedCards& cards) {
    std::lock_guard<std::mutex> announcing(announceMutex_);
    if (importedListener_) importedListener_(cards);
}

// ---- Requests --------------------------------------------------------------------------------

namespace {

namespace contactcmd {
constexpr quint16 kActivityStatus = 0x0828;
constexpr quint16 kActivityStatusPush = 0x0829;
constexpr quint16 kImportContacts = 0x0A22;
constexpr quint16 kGroupActivityStatus = 0x0B08;
constexpr quint16 kGroupActivityStatusPush = 0x0B09;
constexpr quint16 kGetBlockedContacts = 0x0B12;
constexpr quint16 kAddToBlockList = 0x0B13;
constexpr quint16 kRemoveFromBlockList = 0x0B14;
constexpr quint16 kGetUserVCardV2 = 0x0B47;
constexpr quint16 kSetUserVCardV2 = 0x0B48;
constexpr quint16 kGetUserAvatar = 0x0B49;
constexpr quint16 kAddToContactList = 0x0C01;
constexpr quint16 kRemoveFromContactList = 0x0C02;
constexpr quint16 kGetContactList = 0x0C03;
constexpr quint16 kSaveContactVCard = 0x0C04;
constexpr quint16 kGetContactVCard = 0x0C05;
constexpr quint16 kGetContactAvatar = 0x0C06;
}  // namespace contactcmd

// The stand-in's own code.
constexpr quint64 kNotOnList = 0x4000000D00000002ull;
// Raw hashes in a vCard save are SHA-256 digests.
constexpr int kHashBytes = 32;
// Parts of an import that the request may carry.
constexpr int kMaxImportEntries = 100;

// Builds payloads in one fixed stream version, whatever Qt the program is built with. The type of
// each value sets its width on the wire, which is why callers cast: qint8(1) takes one byte, a
// plain 1 takes four.
class Writer {
public:
    Writer() : stream_(&bytes_, QIODevice::WriteOnly) { stream_.setVersion(QDataStream::Qt_5_4); }
    template <typename T>
    Writer& operator<<(const T& v) {
        stream_ << v;
        return *this;
    }
    QByteArray bytes() const { return bytes_; }

private:
    // Must be declared before stream_, which is built on its address; members are constructed in
    // the order of declaration.
    QByteArray bytes_;
    QDataStream stream_;
};

// The plain answer: the opaque of the request, by which the client matches it, then the code, 16
// bytes in all.
QByteArray opaqueResult(quint64 opaque, quint64 code) {
    Writer w;
    w << opaque << code;
    return w.bytes();
}

// The card of an account that published none: no name, no company, no photo, and the login it
// was made with as its one credential (a version byte, the texts and photo, then a count of
// credentials, each a kind and a text).
QByteArray loginCard(const StandinControl::AccountLogin& login) {
    Writer w;
    // The first qint8(1) is the version and the second the count of credentials.
    w << qint8(1) << QString() << QString() << QByteArray() << qint8(1)
      << qint8(login.credentialType) << login.text;
    return w.bytes();
}

// Reads a count and then that many byte arrays. On a bad count or a cut item it returns an empty
// list and leaves the reader failed, so callers can read several lists in a row and check ok()
// once at the end.
QList<QByteArray> readByteArrays(WireReader& in) {
    QList<QByteArray> items;
    const quint32 count = in.u32();
    // Each item takes its length at least.
    if (!in.ok() || qint64(count) * 4 > in.remaining()) {
        in.fail();
        return {};
    }
    for (quint32 i = 0; i < count && in.ok(); ++i) items.append(in.bytes());
    return in.ok() ? items : QList<QByteArray>();
}

}  // namespace

// Finds the sessions through the listener that is this object's parent; with any other parent the
// list is empty. Only certificate logins that were not preempted count. One login may have several
// sessions, and this session is among them when the hash is its own.
QList<FrontendSession*> FrontendSession::onlineSessionsOf(const QByteArray& loginHash) const {
    QList<FrontendSession*> sessions;
    const auto* listener = qobject_cast<const FrontendListener*>(parent());
    if (listener == nullptr) return sessions;
    for (FrontendSession* session : listener->sessions()) {
        const SessionInfo& info = session->info();
        if (info.state == SessionInfo::State::LoggedInByCertificate &&
            info.loginHash == loginHash && !info.preempted)
            sessions.append(session);
    }
    return sessions;
}

// Returns true when the command was dealt with here, even if nothing was sent, and false for a
// command it does not know. The two requests that store a vCard are not in the switch;
// answerJoinedContactRequest() takes them.
bool FrontendSession::handleContactRequest(quint16 command, const QByteArray& payload) {
    using namespace contactcmd;
    ContactService& contacts = state_->contacts();
    // Sets the top bit of the command: 0x0B47 is answered as 0x8B47.
    const quint16 answer = command | cmd::kAnswerBit;
    switch (command) {
        case kActivityStatus: {
            WireReader in(payload);
            const quint16 status = in.u16();
            const QByteArray receiver = in.bytes();
            // A status has no answer, so one that cannot be read or comes from a session that is
            // not online is dropped without a word.
            if (!in.ok() || !isOnline()) return true;
            Writer push;
            // The receiver's hash in the request gives way to the sender's in the push, so the
            // other side learns whose status it is.
            push << info_.loginHash << status;
            for (FrontendSession* session : onlineSessionsOf(receiver))
                session->sendFrame(kActivityStatusPush, push.bytes());
            return true;
        }
        case kGroupActivityStatus: {
            WireReader in(payload);
            const quint16 status = in.u16();
            const qint64 groupId = in.i64();
            const QList<QByteArray> receivers = readByteArrays(in);
            if (!in.ok() || !isOnline()) return true;
            Writer push;
            push << info_.loginHash << groupId << status;
            // The same bytes go to every session of every receiver. The list is not checked for
            // repeats, so a receiver named twice gets the push twice.
            for (const QByteArray& receiver : receivers)
                for (FrontendSession* session : onlineSessionsOf(receiver))
                    session->sendFrame(kGroupActivityStatusPush, push.bytes());
            return true;
        }
        case kGetUserVCardV2:
        case kGetUserAvatar:
        case kGetContactVCard:
        case kGetContactAvatar:
        case kAddToContactList:
        case kRemoveFromContactList:
        case kAddToBlockList:
        case kRemoveFromBlockList: {
            // These requests share one layout, an opaque and a hash. For the avatar and vCard
            // requests the hash names whose card is wanted, for the others whom to add or remove.
            WireReader in(payload);
            const quint64 opaque = in.u64();
            const QByteArray hash = in.bytes();
            // Without a readable payload there is no sure opaque to answer with, so the session is
            // aborted instead.
            if (!in.ok()) {
                abort();
                return true;
            }
            // A code set by the control answers in place of the service, changing nothing;
            // a set 0 answers as the service would, and with an empty card where it has none.
            const std::optional<quint64> forced = state_->requestResult(command);
            if (!isOnline() && !forced) {
                sendFrame(answer, opaqueResult(opaque, result::kNotLoggedIn));
                return true;
            }
            std::optional<ContactCard> card;
            // The user requests see only what the account itself published; the contact requests
            // prefer the copy this account saved.
            if (command == kGetUserVCardV2 || command == kGetUserAvatar)
                card = contacts.ownCard(hash);
            else if (command == kGetContactVCard || command == kGetContactAvatar)
                card = contacts.contactCard(info_.loginHash, hash);
            // An account asking for its own card before it published one learns the login it
            // was made with, which its client takes as its name.
            if (command == kGetUserVCardV2 && !card && hash == info_.loginHash && isOnline()) {
                if (const auto login = state_->control().accountLogin(hash))
                    card = ContactCard{loginCard(*login), QByteArray()};
            }
            // An error code set by the control must not travel with a card, so the card found
            // above is dropped.
            if (forced && *forced != result::kOk) card.reset();
            const quint64 code = forced ? *forced : card ? result::kOk : result::kNotFound;
            const QByteArray vCard = card ? card->vCard : QByteArray();
            const QByteArray avatar = card ? card->avatar : QByteArray();
            // Leaves before the switch below, which would change the lists. From there on, a
            // forced code in the list cases can only be 0.
            if (forced && *forced != result::kOk &&
                (command == kAddToContactList || command == kRemoveFromContactList ||
                 command == kAddToBlockList || command == kRemoveFromBlockList)) {
                sendFrame(answer, opaqueResult(opaque, *forced));
                return true;
            }
            switch (command) {
                case kGetUserVCardV2: {
                    Writer w;
                    // This answer is one frame with the opaque in front. The three below go
                    // through sendChunked(), which takes the opaque as an argument, so their
                    // payload begins with the code.
                    w << opaque << code << vCard;
                    sendFrame(answer, w.bytes());
                    break;
                }
                case kGetUserAvatar:
                case kGetContactVCard:
                case kGetContactAvatar: {
                    Writer w;
                    w << code << (command == kGetContactVCard ? vCard : avatar);
                    sendChunked(answer, opaque, w.bytes());
                    break;
                }
                case kAddToContactList:
                    contacts.addContact(info_.loginHash, hash);
                    sendFrame(answer, opaqueResult(opaque, result::kOk));
                    break;
                case kRemoveFromContactList: {
                    const bool removed = contacts.removeContact(info_.loginHash, hash);
                    // A forced 0 reports success even when the contact was not on the list;
                    // without it, that case gives kNotOnList.
                    sendFrame(answer, opaqueResult(opaque, removed || forced ? result::kOk
                                                                             : kNotOnList));
                    break;
                }
                case kAddToBlockList:
                    // The result is not looked at: blocking someone already blocked is answered
                    // with kOk as well.
                    contacts.block(info_.loginHash, hash);
                    sendFrame(answer, opaqueResult(opaque, result::kOk));
                    break;
                case kRemoveFromBlockList: {
                    const bool unblocked = contacts.unblock(info_.loginHash, hash);
                    sendFrame(answer, opaqueResult(opaque, unblocked || forced ? result::kOk
                                                                               : kNotOnList));
                    break;
                }
            }
            return true;
        }
        case kGetContactList: {
            WireReader in(payload);
            const quint64 opaque = in.u64();
            const qint64 since = in.i64();
            if (!in.ok()) {
                abort();
                return true;
            }
            // A forced code replaces the session's own result, but the entries are read only if
            // the session is online too. A forced 0 on a session that is not online therefore
            // gives kOk with an empty list.
            quint64 code = isOnline() ? result::kOk : result::kNotLoggedIn;
            if (const std::optional<quint64> forced = state_->requestResult(command))
                code = *forced;
            const QList<ContactEntry> entries = code == result::kOk && isOnline()
                                                    ? contacts.contactsSince(info_.loginHash, since)
                                                    : QList<ContactEntry>();
            Writer w;
            w << code << quint32(entries.size());
            // Removed contacts are sent too, and the flags tell the client to drop them. The count
            // before the entries must be the number written here.
            for (const ContactEntry& entry : entries)
                w << entry.loginHash << entry.updateTimestamp << qint16(entry.flags);
            sendChunked(answer, opaque, w.bytes());
            return true;
        }
        case kGetBlockedContacts: {
            WireReader in(payload);
            const quint64 opaque = in.u64();
            if (!in.ok()) {
                abort();
                return true;
            }
            quint64 code = isOnline() ? result::kOk : result::kNotLoggedIn;
            if (const std::optional<quint64> forced = state_->requestResult(command))
                code = *forced;
            Writer w;
            // Streaming the list writes its count first and then the hashes, so no separate count
            // is needed.
            w << opaque << code
              << (code == result::kOk && isOnline() ? contacts.blocked(info_.loginHash)
                                                    : QList<QByteArray>());
            sendFrame(answer, w.bytes());
            return true;
        }
        case kImportContacts: {
            WireReader in(payload);
            const quint64 opaque = in.u64();
            const qint64 sessionId = in.i64();
            in.i8();  // parts in the session
            const qint8 partNumber = in.i8();
            const qint64 contactsCount = in.i64();
            in.i64();  // credentials in the session
            // The four lists run in parallel: the same index in each belongs to one entry. They
            // must be read in this order, each with its own count.
            const QList<QByteArray> hashes = readByteArrays(in);
            const QList<QByteArray> credentials = readByteArrays(in);
            const QList<QByteArray> phones = readByteArrays(in);
            const QList<QByteArray> names = readByteArrays(in);
            if (!in.ok()) {
                abort();
                return true;
            }
            quint64 code = isOnline() ? result::kOk : result::kNotLoggedIn;
            // The shape of the request is checked first and outranks both a missing login and a
            // forced code. A count of 3 with 3 hashes but 2 names is malformed, and so is a part
            // of 101 entries.
            if (contactsCount != hashes.size() || hashes.size() > kMaxImportEntries ||
                credentials.size() != hashes.size() || phones.size() != hashes.size() ||
                names.size() != hashes.size())
                code = result::kMalformedRequest;
            else if (const std::optional<quint64> forced = state_->requestResult(command))
                code = *forced;
            // Imported: the entries that are accounts of the service, whose cards follow;
            // potential: the others.
            ContactService::ImportedCards found;
            found.importer = info_.loginHash;
            found.sessionId = sessionId;
            if (code == result::kOk) {
                for (const QByteArray& hash : hashes) {
                    // A hash without an account is skipped here and counted as potential below.
                    // For an account, its published card is used, or else one made from its login.
                    if (!state_->control().accountExists(hash)) continue;
                    if (const std::optional<ContactCard> own = contacts.ownCard(hash))
                        found.vCards.append(own->vCard);
                    else if (const auto login = state_->control().accountLogin(hash))
                        found.vCards.append(loginCard(*login));
                }
            }
            // Counted by the cards found: 5 hashes of which 2 gave a card make 2 imported and 3
            // potential. With an error code both are 0.
            const qint64 imported = found.vCards.size();
            const qint64 potential = code == result::kOk ? hashes.size() - imported : 0;
            Writer w;
            w << opaque << code << sessionId << partNumber << imported << potential;
            sendFrame(answer, w.bytes());
            // The answer is sent before the listener hears of the cards. Cards are collected only
            // under kOk, so this test also covers the failed imports.
            if (!found.vCards.isEmpty()) contacts.announceImported(found);
            return true;
        }
        default:
            return false;
    }
}

// Answers the two requests that store a card, from their whole payload; the opaque comes
// separately. Any other command returns false with nothing sent.
bool FrontendSession::answerJoinedContactRequest(quint16 command, quint64 opaque,
                                                 const QByteArray& joined) {
    using namespace contactcmd;
    if (command != kSetUserVCardV2 && command != kSaveContactVCard) return false;
    WireReader in(joined);
    ContactCard card;
    QByteArray contact;
    QList<QByteArray> hashes;
    // Only a saved contact card begins with a hash, that of the contact. The vCard and the avatar
    // follow in both requests.
    if (command == kSaveContactVCard) contact = in.bytes();
    card.vCard = in.bytes();
    card.avatar = in.bytes();
    if (command == kSetUserVCardV2) {
        const qint32 count = in.i32();
        // The hashes must fill the rest of the payload exactly: a count of 3 needs 96 bytes. The
        // 64-bit product cannot overflow, and a negative count is refused before it is used.
        if (count < 0 || qint64(count) * kHashBytes != in.remaining()) in.fail();
        for (qint32 i = 0; i < count && in.ok(); ++i) {
            QByteArray hash;
            // These hashes have no length in front, unlike the byte arrays above, so they are
            // taken byte by byte.
            for (int b = 0; b < kHashBytes; ++b) hash.append(char(in.u8()));
            hashes.append(hash);
        }
    }
    quint64 code = result::kOk;
    const std::optional<quint64> forced = state_->requestResult(command);
    // The first matching case wins, and the card is stored only in the last two. Bytes left over
    // make the request malformed. A forced 0 has no effect here: the session must still be online
    // for the card to be stored.
    if (!in.ok() || in.remaining() != 0)
        code = result::kMalformedRequest;
    else if (forced && *forced != result::kOk)
        code = *forced;
    else if (!isOnline())
        code = result::kNotLoggedIn;
    else if (command == kSetUserVCardV2)
        state_->contacts().setOwnCard(info_.loginHash, card, hashes);
    else
        state_->contacts().saveContactCard(info_.loginHash, contact, card);
    sendFrame(command | cmd::kAnswerBit, opaqueResult(opaque, code));
    // Those it was published to hear of the new card.
    if (code == result::kOk && command == kSetUserVCardV2 && !hashes.isEmpty())
        state_->contacts().announcePublished(
            ContactService::PublishedCard{info_.loginHash, info_.deviceHash, card.vCard, hashes});
    return true;
}

}  // namespace standin
}  // namespace nuvaro
