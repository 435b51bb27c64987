#pragma once

// Helpers for the tests of the container's directories, files and streams: files written and
// read through real streams, the block layout of a file, and a log of the change signals.

#include <QObject>
#include <QStringList>

#include "containertesthelpers.h"
#include "core/cryptocontainer/filegeneratedinterface.h"

namespace containertest {

inline bool writeFile(CoreApi::CryptoContainer& container, const QString& path,
                      const QByteArray& data) {
    auto file = container.getFileDescriptor(path);
    return file && file->open(CoreApi::FileOpenMode::Write) == CoreApi::FileResult::Ok &&
           (data.isEmpty() || file->write(data) == CoreApi::FileResult::Ok) &&
           file->close() == CoreApi::FileResult::Ok;
}

// The file's whole content; "<error N>" when a step fails.
inline QByteArray readFile(CoreApi::CryptoContainer& container, const QString& path) {
    auto file = container.getFileDescriptor(path);
    if (!file) {
        return "<no stream>";
    }
    const CoreApi::FileResult opened = file->open(CoreApi::FileOpenMode::Read);
    if (opened != CoreApi::FileResult::Ok) {
        return "<error " + QByteArray::number(int(opened)) + ">";
    }
    QByteArray all;
    for (;;) {
        const auto [result, data] = file->read(100000);
        if (result == CoreApi::FileResult::EndOfFile) {
            break;
        }
        if (result != CoreApi::FileResult::Ok) {
            return "<error " + QByteArray::number(int(result)) + ">";
        }
        all += data;
    }
    return all;
}

// Sizes of the blocks of the inode in chain order, then "+N" for N blocks of the inode that
// are not in its chain.
inline QStringList blockSizes(const QSqlDatabase& db, qint64 inode) {
    QStringList sizes = column(
        db, QStringLiteral("WITH RECURSIVE c(id, len, n) AS (SELECT id, length(chainData), "
                           "nextChain FROM fileChains WHERE id = (SELECT startChain FROM iNodes "
                           "WHERE id = %1) UNION ALL SELECT f.id, length(f.chainData), "
                           "f.nextChain FROM fileChains f JOIN c ON f.id = c.n) SELECT len FROM c")
                .arg(inode));
    const int all =
        scalar(db, QStringLiteral("SELECT count(*) FROM fileChains WHERE iNode = %1").arg(inode))
            .toInt();
    if (all != sizes.size()) {
        sizes << QStringLiteral("+%1").arg(all - sizes.size());
    }
    return sizes;
}

inline qint64 inodeOf(CoreApi::CryptoContainer& container, const QString& path) {
    return container.getFileInfo(path).iNode;
}

// Every change signal of the container, in order, as "name(arg, arg)". With a database, each
// entry also records whether a transaction was still open when the signal came.
class SignalLog : public QObject {
public:
    explicit SignalLog(CoreApi::CryptoContainer* container, bool checkTransaction = false)
        : container_(container), checkTransaction_(checkTransaction) {
        using FS = CoreApi::FileSystemInterface;
        connect(container, &FS::callbackFileSystemChanged, this,
                [this](QString p) { add("changed(" + p + ")"); });
        connect(container, &FS::callbackFileAdded, this,
                [this](QString d, QString n) { add("added(" + d + ", " + n + ")"); });
        connect(container, &FS::callbackFileRemoved, this,
                [this](QString d, QString n) { add("removed(" + d + ", " + n + ")"); });
        connect(container, &FS::callbackDirectoryAdded, this,
                [this](QString d, QString n) { add("dirAdded(" + d + ", " + n + ")"); });
    }

    QStringList entries;

private:
    void add(const QString& entry) {
        if (checkTransaction_) {
            // Beginning a transaction succeeds only when none is open.
            QSqlDatabase db = container_->getSqlDatabase();
            const bool free = db.transaction();
            if (free) {
                db.rollback();
            }
            entries << (free ? entry : entry + " [in transaction]");
        } else {
            entries << entry;
        }
    }

    CoreApi::CryptoContainer* container_;
    bool checkTransaction_;
};

}  // namespace containertest
