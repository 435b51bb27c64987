// The login text of each account, kept beside its hash so that the service can answer an account
// that published no card yet with a card naming its own login.

#include "standincontrol.h"
#include "standincontrol_p.h"

namespace nuvaro {
namespace standin {

const char kLoginsSchema[] =
    "CREATE TABLE IF NOT EXISTS account_logins(login_hash BLOB PRIMARY KEY"
    "  REFERENCES accounts(login_hash) ON DELETE CASCADE, login TEXT NOT NULL,"
    "  credential_type INTEGER NOT NULL);";

namespace {

// Credential kinds as cards name them.
constexpr int kUsername = 0;
constexpr int kPhone = 1;
constexpr int kEmail = 2;

int credentialTypeOf(const QString& login) {
    if (login.contains(QLatin1Char('@'))) return kEmail;
    if (login.size() > 1 && login.at(0) == QLatin1Char('+')) {
        for (int i = 1; i < login.size(); ++i)
            if (!login.at(i).isDigit()) return kUsername;
        return kPhone;
    }
    return kUsername;
}

}  // namespace

void StandinControl::Private::rememberLoginLocked(const QByteArray& loginHash, const QString& login,
                                                  int credentialType) {
    // As the hash reads it: up to a first NUL.
    QString text = login;
    const int zero = text.indexOf(QChar(0));
    if (zero >= 0) text.truncate(zero);
    SqliteStatement upsert(db.handle(),
                           "INSERT INTO account_logins(login_hash, login, credential_type)"
                           " VALUES(?, ?, ?) ON CONFLICT(login_hash) DO UPDATE SET"
                           " login = excluded.login, credential_type = excluded.credential_type");
    if (upsert.bind({loginHash, text.toLower(),
                     credentialType < 0 ? credentialTypeOf(text) : credentialType}))
        upsert.exec();
}

std::optional<StandinControl::AccountLogin> StandinControl::accountLogin(
    const QByteArray& loginHash) const {
    std::lock_guard<std::mutex> lock(d->mutex);
    SqliteStatement select(d->db.handle(),
                           "SELECT login, credential_type FROM account_logins"
                           " WHERE login_hash = ?");
    select.bind({loginHash});
    if (!select.next()) return std::nullopt;
    AccountLogin login;
    login.text = QString::fromUtf8(select.blob(0));
    login.credentialType = int(select.int64(1));
    return login;
}

}  // namespace standin
}  // namespace nuvaro
