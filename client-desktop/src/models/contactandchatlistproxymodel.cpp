#include "models/contactandchatlistproxymodel.h"

#include <QLoggingCategory>

#include "models/contactandchatlistmodel.h"

namespace {
Q_LOGGING_CATEGORY(lcProxy, "app.ContactAndChatListProxyModel", QtWarningMsg)
}

ContactAndChatListProxyModel::ContactAndChatListProxyModel(QObject* parent)
    : QSortFilterProxyModel(parent) {
    setObjectName(QStringLiteral("ContactAndChatListProxyModel"));
}

ContactAndChatListProxyModel::~ContactAndChatListProxyModel() = default;

void ContactAndChatListProxyModel::setFilters(const QVariantMap& filters) {
    filters_ = filters;
    nameFilter_ = filters.contains(QStringLiteral("nameFilter"))
                      ? filters.value(QStringLiteral("nameFilter")).toString()
                      : QString();
    messageType_ = filters.value(QStringLiteral("messageType")).toInt();
    emit filtersChanged();
    invalidateFilter();
}

void ContactAndChatListProxyModel::setSourceModel(QAbstractItemModel* model) {
    source_ = qobject_cast<ContactAndChatListModel*>(model);
    if (source_) {
        QSortFilterProxyModel::setSourceModel(model);
        return;
    }
    qCCritical(lcProxy).noquote() << objectName() << "setSourceModel"
                                  << "Wrong model!";
}

bool ContactAndChatListProxyModel::filterAcceptsRow(int row, const QModelIndex& parent) const {
    if (parent.isValid() || !source_) return false;
    using Role = ContactAndChatListModel::Role;
    const QModelIndex index = source_->index(row, 0);
    if (!nameFilter_.isNull() &&
        !index.data(int(Role::Name)).toString().contains(nameFilter_, Qt::CaseInsensitive))
        return false;
    return index.data(int(Role::CanSendMessage)).toBool() &&
           index.data(int(Role::Encrypted)).toBool();
}
