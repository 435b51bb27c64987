#include "models/extendedlistmodel.h"

ExtendedListModel::ExtendedListModel(QObject* parent) : QAbstractListModel(parent) {}

int ExtendedListModel::count() const {
    return rowCount(QModelIndex());
}

void ExtendedListModel::setFetchPortion(int portion) {
    if (portion == fetchPortion_) {
        return;
    }
    fetchPortion_ = portion;
    emit fetchPortionChanged(portion);
}
