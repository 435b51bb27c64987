#include "presenters/contactsearchpresenter.h"

#include <QHash>
#include <QLoggingCategory>

#include "models/contactsearchmodel.h"
#include "registry.h"
#include "repositories/contactrepository.h"

Q_LOGGING_CATEGORY(lcContactSearchPresenter, "app.contactSearchPresenter", QtWarningMsg)

namespace {

using Result = CoreApi::SearchContactResult;

const QHash<int, QString>& resultTexts() {
    static const QHash<int, QString> texts{
        {int(Result::Exist),
         ContactSearchPresenter::tr("Contact has already been added to contact list")},
        {int(Result::Found), ContactSearchPresenter::tr("Contact has been found")},
        {int(Result::NotFound), ContactSearchPresenter::tr("Contact hasn't been found")},
        {int(Result::Pending), ContactSearchPresenter::tr("Contact search is being in progress")},
        {int(Result::UnknownError), ContactSearchPresenter::tr("An error occured")},
    };
    return texts;
}

}  // namespace

ContactSearchPresenter::ContactSearchPresenter(QObject* parent)
    : QObject(parent), model_(new ContactSearchModel(this)), timer_(this) {
    setObjectName(QStringLiteral("ContactSearchPresenter"));
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &ContactSearchPresenter::sendSearch,
            Qt::QueuedConnection);
    if (auto* repository = Registry::objectAs<ContactRepository>()) {
        connect(repository, &ContactRepository::contactSearchResult, this,
                &ContactSearchPresenter::onContactSearchResult);
    }
}

ContactSearchPresenter::~ContactSearchPresenter() = default;

QAbstractItemModel* ContactSearchPresenter::searchResultModel() const {
    return model_;
}

void ContactSearchPresenter::setCredentials(QString credentials) {
    credentials_ = std::move(credentials);
    model_->setSearchResult({});
    setSearchResult(Result::Pending);
    forceSearch();
}

void ContactSearchPresenter::forceSearch() {
    if (credentials_.isEmpty()) {
        timer_.stop();
    } else if (!timer_.isActive()) {
        // Measured from the first change, so steady typing still searches now and then.
        timer_.start(kThrottleMs);
    }
}

void ContactSearchPresenter::sendSearch() {
    auto* repository = Registry::objectAs<ContactRepository>();
    if (!repository) return;
    if (credentials_.isEmpty()) {
        qCCritical(lcContactSearchPresenter) << "Must has value";
        return;
    }
    pending_.append(credentials_);
    repository->requestContactSearch(credentials_);
}

void ContactSearchPresenter::onContactSearchResult(qlonglong contactId,
                                                   CoreApi::SearchContactResult result) {
    if (pending_.isEmpty()) return;
    const QString query = pending_.takeFirst();
    // A newer search is under way: this answer is stale.
    if (!pending_.isEmpty()) return;
    setSearchResult(result);
    if (result == Result::Pending) return;
    // The query names a person (a phone number or an e-mail address): only its length is logged.
    qCDebug(lcContactSearchPresenter)
        << "Waiting result for query of length" << query.size() << "result is" << searchResult_;
    if (result == Result::NotFound || result == Result::UnknownError) {
        model_->setSearchResult({});
    } else {
        model_->setSearchResult({qint64(contactId)});
    }
}

void ContactSearchPresenter::setSearchResult(CoreApi::SearchContactResult result) {
    const QString text = resultTexts().value(int(result));
    if (text == searchResult_) return;
    searchResult_ = text;
    emit searchResultChanged();
}
