#pragma once

#include <QByteArray>
#include <memory>

namespace nuvaro {
namespace standin {

class FrontendServer;
class MessageService;

// Announces every message the message service stores as the front end's message notification,
// as the real service does: to every device of the chat's other members and to the sender's
// devices but the one that sent it (known by the service token it sent with). It also keeps the
// service's chat members those of the front end's chats, and writes the service's notices of
// changes to groups (groupnotices.h). The front end and the message service must outlive the
// relay.
class MessagePushRelay {
public:
    MessagePushRelay(FrontendServer& frontend, MessageService& messageService);
    ~MessagePushRelay();
    MessagePushRelay(const MessagePushRelay&) = delete;
    MessagePushRelay& operator=(const MessagePushRelay&) = delete;

    // Also sends each message to every device of the sender, the sending one included.
    void setEcho(bool echo);
    // Notifications sent so far, one per device session reached.
    int pushedCount() const;

private:
    struct Shared;
    MessageService& messageService_;
    // Also held by the listener, which a request already running may still call.
    std::shared_ptr<Shared> shared_;
};

}  // namespace standin
}  // namespace nuvaro
