/*
 * Fills a small table of version texts at construction and adds the server's text when it arrives.
 * The constructor runs init, which appends the local rows directly and then asks the core service.
 * The answer goes through appendValue, which notifies the views that may be attached by then.
 */
#include "models/technicalinfomodel.h"

#include <QLoggingCategory>

#include "client.h"
#include "core/versionutils.h"
#include "platform/appinfo.h"

Q_LOGGING_CATEGORY(lcTechnicalInfoModel, "app.technicalInfoModel")

TechnicalInfoModel::TechnicalInfoModel(QObject* parent) : QAbstractListModel(parent) {
    init();
}

TechnicalInfoModel::~TechnicalInfoModel() = default;

void TechnicalInfoModel::init() {
    // No view is attached yet: the rows go in without notifications.
    rows_.append({tr("App version"), AppInfo::fullVersion()});
    rows_.append({tr("Core version"), CoreApi::VersionUtils::getCoreCommit()});
    // qVersion() tells the library loaded at run time, QT_VERSION_STR the headers this code was
    // compiled with; the two can differ.
    rows_.append({tr("Qt version"),
                  qtVersionText(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR))});

    const std::shared_ptr<CoreService> coreService =
        Client::self_ ? Client::self_->coreService() : nullptr;
    if (!coreService) {
        qCWarning(lcTechnicalInfoModel) << "TechnicalInfoModel::init: no core service";
        // The three local rows stay; just the server row is missing.
        return;
    }
    // Dropped when this model is gone before the answer.
    coreService->getServerTextMark(
        Delegate<const QString&>(this, &TechnicalInfoModel::onServerTextMark));
}

void TechnicalInfoModel::onServerTextMark(const QString& mark) {
    // An empty answer adds no row, because appendValue refuses empty texts.
    appendValue(tr("Server"), mark);
}

// Equal texts are shown once; runtime "A" and built "B" give "A (built against B)".
QString TechnicalInfoModel::qtVersionText(const QString& runtime, const QString& built) {
    return runtime == built ? runtime : tr("%1 (built against %2)").arg(runtime, built);
}

int TechnicalInfoModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : rows_.size();
}

QVariant TechnicalInfoModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.parent().isValid() || index.column() != 0 || index.row() < 0 ||
        index.row() >= rows_.size()) {
        return QVariant();
    }
    // The enum is based on int, so a role number that is neither Key nor Value, such as
    // Qt::DisplayRole, can be cast too; it matches no case and gets the empty value below.
    switch (Role(role)) {
        case Role::Key:
            return rows_.at(index.row()).first;
        case Role::Value:
            return rows_.at(index.row()).second;
    }
    return QVariant();
}

QHash<int, QByteArray> TechnicalInfoModel::roleNames() const {
    return {{int(Role::Key), QByteArrayLiteral("key")},
            {int(Role::Value), QByteArrayLiteral("value")}};
}

bool TechnicalInfoModel::appendValue(const QString& key, const QString& value) {
    if (key.isEmpty() || value.isEmpty()) {
        return false;
    }
    // First and last are both the index of the new row: with 3 rows present it is 3 to 3. Views
    // must be told before the vector grows.
    beginInsertRows(QModelIndex(), rows_.size(), rows_.size());
    rows_.append({key, value});
    endInsertRows();
    return true;
}
