#include "core/datamodels/recordlistdataviewmodelabscract.h"

#include <algorithm>

#include "core/utils/postcall.h"

using CoreApi::ListRecordIndexPath;

RecordListDataViewModelAbscract::RecordListDataViewModelAbscract(CoreApi::RecordListDataVMType type)
    : type_(type) {}

RecordListDataViewModelAbscract::~RecordListDataViewModelAbscract() = default;

RecordListDataViewModelAbscract::AddedRecord RecordListDataViewModelAbscract::addRecordToSection(
    Section& section, qint64 recordId) {
    return appendRecord(section, recordId);
}

RecordListDataViewModelAbscract::AddedRecord RecordListDataViewModelAbscract::appendRecord(
    Section& section, qint64 recordId) {
    const qint64 row = static_cast<qint64>(section.rows.size());
    section.rows.push_back(recordId);
    shiftStartsAfter(section, 1);
    return AddedRecord{true, row, Item{&section, section.firstSlot + row}};
}

RecordListDataViewModelAbscract::AddedRecord RecordListDataViewModelAbscract::prependRecord(
    Section& section, qint64 recordId) {
    section.rows.push_front(recordId);
    --section.firstSlot;
    shiftStartsAfter(section, 1);
    return AddedRecord{true, 0, Item{&section, section.firstSlot}};
}

void RecordListDataViewModelAbscract::shiftStartsAfter(const Section& section, qint64 delta) {
    for (size_t i = size_t(section.position) + 1; i < sections_.size(); ++i) {
        sections_[i]->start += delta;
    }
}

int RecordListDataViewModelAbscract::compareSectionIds(const QString& a, const QString& b) const {
    const QString la = a.toLower();
    const QString lb = b.toLower();
    if (la == lb) {
        return 0;
    }
    // QString's operator< compares UTF-16 code units.
    return la < lb ? 1 : 2;
}

RecordListDataViewModelAbscract::Section& RecordListDataViewModelAbscract::findOrInsertSection(
    const QString& sectionId) {
    // The first section that does not sort before the new id.
    const auto at = std::partition_point(sections_.begin(), sections_.end(),
                                         [this, &sectionId](const std::unique_ptr<Section>& s) {
                                             return compareSectionIds(s->sectionId, sectionId) == 1;
                                         });
    if (at != sections_.end() && compareSectionIds(sectionId, (*at)->sectionId) == 0) {
        return **at;
    }
    auto section = std::make_unique<Section>();
    section->sectionId = sectionId;
    if (at != sections_.end()) {
        section->start = (*at)->start;
    } else if (!sections_.empty()) {
        const Section& last = *sections_.back();
        section->start = last.start + static_cast<qint64>(last.rows.size());
    }
    const auto inserted = sections_.insert(at, std::move(section));
    for (auto it = inserted; it != sections_.end(); ++it) {
        (*it)->position = static_cast<qint32>(it - sections_.begin());
    }
    return **inserted;
}

void RecordListDataViewModelAbscract::eraseEmptySection(Section& section) {
    const auto at = sections_.begin() + section.position;
    for (auto it = sections_.erase(at); it != sections_.end(); ++it) {
        (*it)->position = static_cast<qint32>(it - sections_.begin());
    }
}

void RecordListDataViewModelAbscract::unlinkItem(Item item) {
    Section& section = *item.section;
    std::deque<qint64>& rows = section.rows;
    const qint64 row = item.slot - section.firstSlot;
    const qint64 size = static_cast<qint64>(rows.size());
    // The shorter side moves over the gap; the index follows each row that moved.
    if (row < size - 1 - row) {
        for (qint64 r = row; r > 0; --r) {
            rows[size_t(r)] = rows[size_t(r - 1)];
            ++index_[rows[size_t(r)]].slot;
        }
        rows.pop_front();
        ++section.firstSlot;
    } else {
        for (qint64 r = row; r < size - 1; ++r) {
            rows[size_t(r)] = rows[size_t(r + 1)];
            --index_[rows[size_t(r)]].slot;
        }
        rows.pop_back();
    }
    shiftStartsAfter(section, -1);
    if (rows.empty()) {
        eraseEmptySection(section);
    }
}

void RecordListDataViewModelAbscract::addSection(const QString& sectionId,
                                                 QList<qint64> recordIds) {
    if (recordIds.isEmpty()) {
        return;
    }
    Section& section = findOrInsertSection(sectionId);
    for (qint64 id : recordIds) {
        const AddedRecord added = addRecordToSection(section, id);
        if (!std::get<0>(added)) {
            continue;
        }
        // The new item is linked and indexed first, so the section we fill never empties here
        // and a shift that moves it keeps its entry right.
        const auto old = index_.constFind(id);
        const bool held = old != index_.constEnd();
        const Item previous = held ? old.value() : Item();
        index_.insert(id, std::get<2>(added));
        if (held) {
            unlinkItem(previous);
        }
    }
    if (section.rows.empty()) {
        eraseEmptySection(section);
    }
}

CoreApi::RecordListDataVMType RecordListDataViewModelAbscract::type() const {
    return type_;
}

void RecordListDataViewModelAbscract::setListener(
    const std::shared_ptr<CoreApi::RecordListDataListener>& listener) {
    std::lock_guard<std::mutex> guard(listenerMutex_);
    listener_ = listener;
}

std::shared_ptr<CoreApi::RecordListDataListener> RecordListDataViewModelAbscract::listener() const {
    std::lock_guard<std::mutex> guard(listenerMutex_);
    return listener_;
}

qint64 RecordListDataViewModelAbscract::itemCountLocked() const {
    return index_.size();
}

qint64 RecordListDataViewModelAbscract::getItemCount() const {
    QReadLocker read(&lock_);
    return itemCountLocked();
}

qint64 RecordListDataViewModelAbscract::getSectionCount() const {
    QReadLocker read(&lock_);
    return static_cast<qint64>(sections_.size());
}

ListRecordIndexPath RecordListDataViewModelAbscract::pathOf(qint64 recordId,
                                                            const Item& item) const {
    ListRecordIndexPath path;
    path.recordId = recordId;
    path.sectionIndex = item.section->position;
    path.rowIndex = item.slot - item.section->firstSlot;
    path.absoluteIndex = item.section->start + path.rowIndex;
    return path;
}

utility::optional<ListRecordIndexPath> RecordListDataViewModelAbscract::pathLocked(
    qint64 recordId) const {
    const auto found = index_.constFind(recordId);
    if (found == index_.constEnd()) {
        return {};
    }
    return pathOf(recordId, found.value());
}

utility::optional<ListRecordIndexPath> RecordListDataViewModelAbscract::getRecordArrayIndexById(
    qint64 recordId) const {
    QReadLocker read(&lock_);
    return pathLocked(recordId);
}

utility::optional<qint64> RecordListDataViewModelAbscract::getRecordIdByAbsoluteIndex(
    qint64 index) const {
    QReadLocker read(&lock_);
    if (index < 0 || index >= itemCountLocked()) {
        return {};
    }
    // The last section that starts at or before the index; sections are never empty.
    const auto after = std::partition_point(
        sections_.begin(), sections_.end(),
        [index](const std::unique_ptr<Section>& s) { return s->start <= index; });
    const Section& section = **(after - 1);
    return section.rows[size_t(index - section.start)];
}

utility::optional<QString> RecordListDataViewModelAbscract::getSectionNameBySectionIdx(
    qint64 index) const {
    QReadLocker read(&lock_);
    if (index < 0 || index >= static_cast<qint64>(sections_.size())) {
        return {};
    }
    return sections_[size_t(index)]->sectionId;
}

utility::optional<QString> RecordListDataViewModelAbscract::getSectionNameByRecordPath(
    const ListRecordIndexPath& path) const {
    return getSectionNameBySectionIdx(path.sectionIndex);
}

QList<qint64> RecordListDataViewModelAbscract::toRecordIdsArray() const {
    QReadLocker read(&lock_);
    QList<qint64> ids;
    ids.reserve(static_cast<int>(itemCountLocked()));
    for (const std::unique_ptr<Section>& section : sections_) {
        for (qint64 id : section->rows) {
            ids.append(id);
        }
    }
    return ids;
}

void RecordListDataViewModelAbscract::invalidate(qint64 recordId) {
    onRecordRemoved(recordId);
}

void RecordListDataViewModelAbscract::dropModel() {
    disconnect(this, nullptr, nullptr, nullptr);
    setListener({});
    QWriteLocker write(&lock_);
    index_.clear();
    sections_.clear();
}

void RecordListDataViewModelAbscract::onRecordAdded(qlonglong recordId, QString sectionId) {
    QWriteLocker write(&lock_);
    const auto held = index_.constFind(recordId);
    if (held != index_.constEnd()) {
        onRecordDataChanged(pathOf(recordId, held.value()));
        return;
    }
    Section& section = findOrInsertSection(sectionId);
    const AddedRecord added = addRecordToSection(section, recordId);
    if (!std::get<0>(added)) {
        // Nothing was added: a section made for it now stays empty otherwise.
        if (section.rows.empty()) {
            eraseEmptySection(section);
        }
        return;
    }
    const Item item = std::get<2>(added);
    index_.insert(recordId, item);
    onRecordInsertedAt(pathOf(recordId, item));
}

void RecordListDataViewModelAbscract::onRecordChanged(qlonglong recordId) {
    const utility::optional<ListRecordIndexPath> path = getRecordArrayIndexById(recordId);
    if (path) {
        onRecordDataChanged(*path);
    }
}

void RecordListDataViewModelAbscract::onRecordRemoved(qlonglong recordId) {
    QWriteLocker write(&lock_);
    const utility::optional<ListRecordIndexPath> path = pathLocked(recordId);
    if (!path) {
        return;
    }
    unlinkItem(index_.take(recordId));
    onRecordDeleted(*path);
}

void RecordListDataViewModelAbscract::announce(
    std::function<void(CoreApi::RecordListDataListener&)> call) {
    const std::shared_ptr<CoreApi::RecordListDataListener> current = listener();
    if (!current) {
        return;
    }
    std::weak_ptr<CoreApi::RecordListDataListener> weak = current;
    postPlatformDependentFreeFunction([weak, call = std::move(call)]() {
        if (const auto alive = weak.lock()) {
            call(*alive);
        }
    });
}

void RecordListDataViewModelAbscract::onRecordDataChanged(const ListRecordIndexPath& path) {
    announce([path](CoreApi::RecordListDataListener& l) { l.onRecordDataChanged(path); });
}

void RecordListDataViewModelAbscract::onRecordInsertedAt(const ListRecordIndexPath& path) {
    announce([path](CoreApi::RecordListDataListener& l) { l.onRecordInsertedAt(path); });
}

void RecordListDataViewModelAbscract::onRecordsInsertedRange(
    const QList<ListRecordIndexPath>& paths) {
    announce([paths](CoreApi::RecordListDataListener& l) { l.onRecordsInsertedRange(paths); });
}

void RecordListDataViewModelAbscract::onRecordDeleted(const ListRecordIndexPath& path) {
    announce([path](CoreApi::RecordListDataListener& l) { l.onRecordDeleted(path); });
}

void RecordListDataViewModelAbscract::onNeedReloadAllData() {
    announce([](CoreApi::RecordListDataListener& l) { l.onNeedReloadAllData(); });
}
