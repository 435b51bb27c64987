#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include "contact.h"

namespace CoreApi {

// What changed in a contact, as callbackContactChanged reports it.
enum class ContactChangedField : int {
    NameOrCompany = 0,
    Avatar = 1,
    Registered = 2,
    Authorized = 3,
    Favorites = 4,
    Invited = 5,
    Blocked = 6,
};

// The outcome of updating a contact from its vCard.
enum class UpdateContactResult : int {
    Ok = 0,
    // An update of the same credential is in flight.
    Pending = 1,
    // Unknown contact, unknown user, or a vCard naming no known contact.
    NotFound = 2,
    // No credential that can be asked for.
    NoCredential = 3,
    Failed = 4,
};

// Searching people and publishing the own profile.
enum class SearchContactResult : int {
    Exist = 0,
    Found = 1,
    NotFound = 2,
    Pending = 3,
    UnknownError = 4,
};

enum class PublishContactResult : int {
    Published = 0,
    NotSent = 1,
    Failed = 2,
    NetworkFailure = 3,
};

enum class SortingOrder : int {
    Ascending = 0,
    Descending = 1,
};

// A contact as the facades describe it.
struct ContactInfo {
    qint64 id = 0;
    // 1 while the contact needs an update or has no display name.
    int notLoaded = 0;
    QString name;
    QString displayName;
    QString company;
    QList<Credential> credentials;
    bool registered = false;
    bool authorized = false;
    bool favorites = false;
    bool invited = false;
    bool blocked = false;
};

}  // namespace CoreApi

// Progress of the contact-list synchronisation.
struct ContactRecoveryProgress {
    enum State : int {
        Idle = 0,
        Fetching = 1,
        Finished = 2,
        ConnectingToServer = 3,
        UnknownError = 4,
    };
    int state = Idle;
    // Records of the last contact-list answer that are not removed.
    qint64 total = 0;
    // Those of them fetched.
    qint64 current = 0;
};

Q_DECLARE_METATYPE(CoreApi::ContactChangedField)
Q_DECLARE_METATYPE(CoreApi::UpdateContactResult)
Q_DECLARE_METATYPE(CoreApi::SortingOrder)
Q_DECLARE_METATYPE(CoreApi::SearchContactResult)
Q_DECLARE_METATYPE(CoreApi::PublishContactResult)
Q_DECLARE_METATYPE(CoreApi::ContactInfo)
Q_DECLARE_METATYPE(ContactRecoveryProgress)
