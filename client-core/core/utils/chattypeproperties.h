#pragma once

#include <QMetaType>
#include <QtGlobal>
#include <array>
#include <memory>

namespace CoreApi {

// Twelve flags of a chat, flag 0 to flag 11; their meanings belong to the chats model.
struct ChatTypeProperties {
    static constexpr int kFlagCount = 12;
    std::array<bool, kFlagCount> flags{};

    bool operator==(const ChatTypeProperties& other) const { return flags == other.flags; }
    bool operator!=(const ChatTypeProperties& other) const { return flags != other.flags; }
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ChatTypeProperties)

// The stored property word: flags 0-10 in bits 0-10, flag 11 in bit 12. Bit 11 carries a chat's
// hidden mark, which is not a property.
qint64 packChatPropertiesIntoBits(const CoreApi::ChatTypeProperties& properties);
void unpackChatPropertiesFromBits(CoreApi::ChatTypeProperties& properties, long long bits);
bool chatHiddenFromBits(long long bits);
// The CoreApi::ChatType value the flags describe: 3 channel (flag 1), else 2 chat with oneself
// (flag 10), else 0 single chat (flag 9), else 1 group.
int chatTypeFromProperties(const CoreApi::ChatTypeProperties& properties);

// Fills a chat record of the chats model (its properties, hidden and type fields) from a stored
// property word.
template <typename Chat>
void initChatWithProperties(const std::shared_ptr<Chat>& chat, long long bits) {
    if (!chat) {
        return;
    }
    unpackChatPropertiesFromBits(chat->properties, bits);
    chat->hidden = chatHiddenFromBits(bits);
    chat->type = static_cast<decltype(chat->type)>(chatTypeFromProperties(chat->properties));
}
