#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <array>
#include <cstddef>
#include <memory>

// The statements a storage keeps: one slot per frequent statement, prepared on first use and
// reused for the storage's lifetime. Slot is the storage's enumeration of its statements, whose
// last enumerator is Count.
template <typename Slot>
class StatementSlots {
public:
    static constexpr std::size_t kSize = static_cast<std::size_t>(Slot::Count);

    StatementSlots() = default;
    StatementSlots(const StatementSlots&) = delete;
    StatementSlots& operator=(const StatementSlots&) = delete;
    ~StatementSlots() { clear(); }

    // The slot's statement, prepared from sql on first use. nullptr when preparing failed: error
    // then holds the reason and the next call prepares again.
    QSqlQuery* get(Slot slot, const QSqlDatabase& database, const QString& sql, QSqlError& error) {
        std::unique_ptr<QSqlQuery>& statement = slots_[index(slot)];
        if (statement) {
            return statement.get();
        }
        auto prepared = std::make_unique<QSqlQuery>(database);
        // Read row by row: a scrollable result would keep room for 128 rows of every column
        // for as long as the statement is kept.
        prepared->setForwardOnly(true);
        if (!prepared->prepare(sql)) {
            error = prepared->lastError();
            if (error.type() == QSqlError::NoError) {
                error = QSqlError(QString(), QStringLiteral("Unable to prepare: ") + sql,
                                  QSqlError::StatementError);
            }
            return nullptr;
        }
        statement = std::move(prepared);
        return statement.get();
    }

    bool isPrepared(Slot slot) const { return static_cast<bool>(slots_[index(slot)]); }

    // Releases the statements from the last slot to the first.
    void clear() {
        for (std::size_t i = kSize; i > 0; --i) {
            slots_[i - 1].reset();
        }
    }

private:
    static std::size_t index(Slot slot) { return static_cast<std::size_t>(slot); }

    std::array<std::unique_ptr<QSqlQuery>, kSize> slots_;
};
