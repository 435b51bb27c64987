#pragma once

// Shared by the sources of StandinControl only.

#include <QByteArray>
#include <QString>
#include <mutex>

#include "certificateauthority.h"
#include "sqlitedatabase.h"
#include "standincontrol.h"

namespace nuvaro {
namespace standin {

// Read pointers, unread counts and what clients sent about their messages, per account.
extern const char kMessagingSchema[];

struct StandinControl::Private {
    mutable std::mutex mutex;
    SqliteDatabase db;
    AuthorityMaterial authority;
    bool valid = false;
    QString error;

    bool setUp(const QString& dataDir);
    bool loadOrCreateAuthority();
    bool accountExists(const QByteArray& loginHash) const;
};

}  // namespace standin
}  // namespace nuvaro
