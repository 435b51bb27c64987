// The readers of the group-chat requests kept in the cached-requests storage: decimal group ids,
// mute, delete and screenshot rows.
//
// Properties: a row that reads is written back to the same values (its trailing bytes aside);
// a row that does not read gives ids of 0 and no login hash.

#include "core/api/groupchatcachedrows.h"
#include "core/api/groupchatserverapiinterface.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogs();
    const QByteArray row = fuzz::bytes(data, size);

    const qint64 groupId = groupchatrows::readGroupIdRow(row);
    if (groupId != 0) {
        FUZZ_CHECK(groupchatrows::readGroupIdRow(groupchatrows::groupIdRow(groupId)) == groupId,
                   "a group id changed on its way through text");
    }

    qint64 muted = -1;
    bool mute = true;
    if (groupchatrows::readMuteRow(row, muted, mute)) {
        FUZZ_CHECK(row.startsWith(groupchatrows::muteRow(muted, mute).left(8)),
                   "a mute row read other bytes");
    } else {
        FUZZ_CHECK(muted == 0 && !mute, "a broken mute row left values");
    }

    qint64 deletedGroup = -1;
    qint64 deletedChat = -1;
    if (groupchatrows::readDeleteRow(row, deletedGroup, deletedChat)) {
        FUZZ_CHECK(row.startsWith(groupchatrows::deleteRow(deletedGroup, deletedChat)),
                   "a delete row read other bytes");
    } else {
        FUZZ_CHECK(deletedGroup == 0 && deletedChat == 0, "a broken delete row left values");
    }

    ChatScreenShotInfo info;
    info.localChatId = -1;
    if (groupchatrows::readScreenshotRow(row, info)) {
        ChatScreenShotInfo again;
        FUZZ_CHECK(groupchatrows::readScreenshotRow(groupchatrows::screenshotRow(info), again) &&
                       again.localChatId == info.localChatId &&
                       again.serverGroupId == info.serverGroupId &&
                       again.loginHash == info.loginHash,
                   "a screenshot row changed on its way back");
        FUZZ_CHECK(info.loginHash.size() <= row.size(), "a login hash longer than its row");
    } else {
        FUZZ_CHECK(info.localChatId == 0 && info.serverGroupId == 0 && info.loginHash.isNull(),
                   "a broken screenshot row left values");
    }
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    ChatScreenShotInfo info;
    info.localChatId = 7;
    info.serverGroupId = 56;
    info.loginHash = QByteArray(32, '\x5a');
    ChatScreenShotInfo nullHash = info;
    nullHash.loginHash = QByteArray();
    return {groupchatrows::groupIdRow(56),
            groupchatrows::groupIdRow(-9007199254740993),
            groupchatrows::muteRow(56, false),
            groupchatrows::muteRow(1234, true),
            groupchatrows::deleteRow(56, 7),
            groupchatrows::screenshotRow(info),
            groupchatrows::screenshotRow(nullHash)};
}
