#pragma once

#include <QDateTime>
#include <QLoggingCategory>
#include <QMutex>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <atomic>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/cryptocontainer/cryptocontainerinterface.h"

class CoreThread;
class QSqlError;
class QSqlQuery;

Q_DECLARE_LOGGING_CATEGORY(lcCryptoContainer)

namespace CoreApi {

class StateDispatcherInterface;

// Key of the container's row in storageMigrationVersionsTable.
extern const QString ContainerVersionKey;
// How "#" appears in a connection URI.
extern const QString HashPlaceholderInUrl;

// One block of a file's chain as a stream reads it, with the id of the block after it.
struct FileChainBlock {
    qint64 id = 0;
    qint64 next = 0;
    QByteArray data;
};

// The encrypted container and the file system inside it. Lives on CoreExecutionThread; every
// operation runs there except getNewDatabase.
//
// The class is split over several sources along its units: connection and lifecycle
// (cryptocontainer.cpp), schema and migration (cryptocontainerschema.cpp), inodes and chains
// (cryptocontainerchains.cpp), file locks (cryptocontainerlocks.cpp), directories and file
// names with the file-system transactions and change signals (cryptocontainerdirectories.cpp),
// thumbnails and attributes (cryptocontainerthumbnails.cpp). The file streams are
// CoreApi::ContainerFile (containerfile.cpp).
class CryptoContainer : public CryptoContainerInterface,
                        public std::enable_shared_from_this<CryptoContainer> {
    Q_OBJECT
public:
    static constexpr qint32 SQLITE_BLOCK_SIZE = 129440;
    static constexpr qint64 CHAIN_EOF = 0x7fffffffffffffffLL;
    // A file stream stores the blocks it appends in batches of at most this many bytes, one
    // transaction each.
    static constexpr qint32 kStreamBatchBytes = 16 * 1024 * 1024;
    static const QString ROOT_DIR;

    // One file name joined with its inode.
    struct _InternalFileInfo {
        QString path;
        QString name;
        QString dirPath;
        QString type;
        qint64 size = 0;
        QDateTime created;
        qint64 id = 0;
        qint64 dirId = 0;
        qint64 iNode = 0;
        qint32 refCount = 0;
        bool hasThumbnail = false;
        QString initiator;
        qint64 messageId = 0;
    };

    // One directory.
    struct _InternalDirInfo {
        QString path;
        QString name;
        quint64 id = 0;
        quint64 parentId = 0;
        QDateTime created;
    };

    CryptoContainer(const std::shared_ptr<CoreThread>& thread,
                    const std::shared_ptr<CoreApi::StateDispatcherInterface>& stateDispatcher,
                    const QString& fileName);
    ~CryptoContainer() override;

    // Connection.
    QSqlDatabase getSqlDatabase() override;
    bool changeContainerPassword(const QString& fileName, const QString& oldPassword,
                                 const QString& newPassword) override;
    bool isOpen() override;
    bool isContainerDamaged() override;
    void markDamaged() override;
    QString getContainerFileName() const;
    // Throws std::bad_weak_ptr when the object is not owned by a shared pointer.
    std::shared_ptr<CryptoContainer> getCryptoContainer();
    // The main connection (false) or the re-key connection (true); callable from any thread.
    QSqlDatabase getNewDatabase(bool changePass);
    static QString makeConnectionString(const QString& fileName, const QString& password,
                                        quint64 size);
    static QString makeChangePasswordString(const QString& fileName, const QString& oldPassword,
                                            const QString& newPassword);

    // Schema and migration; run on the open main connection.
    bool initDatabaseStructure(bool create);
    bool migrateIfNeeded();
    bool migrate(int from);

    // Inodes and data chains.
    bool insertInodeInternal(qint64& id);
    bool inodeRefsCountIncInternal(qint64 id);
    bool inodeRefsCountDecInternal(qint64 id);
    qint64 getStartBlockInternal(qint64 inode);
    bool updateStartBlockInternal(qint64 inode, qint64 start);
    bool updateFileSizeInternal(qint64 inode, qint64 size);
    bool insertFileChainInternal(qint64 inode, const QByteArray& data, qint64& id);
    bool updatePrevBlockInternal(qint64 next, qint64 id);
    // Batched appends of a stream: a block stored once, with its id and its next block's id
    // chosen by the stream; the highest block id used or reserved so far (-1 on failure); and
    // keeping `id` from being handed out by the table's own numbering.
    bool insertFileChainWithIdInternal(qint64 id, qint64 inode, const QByteArray& data,
                                       qint64 next);
    qint64 lastFileChainIdInternal();
    bool reserveFileChainIdInternal(qint64 id);
    bool updateFileChainInternal(const QByteArray& data, qint64& id);
    std::pair<FileResult, QByteArray> readFileChainInternal(qint64& id);
    // The block `id` and, under the same statement, the blocks after it as long as each one's
    // next block is the row with the next id (as the blocks a stream stores one after another
    // are), up to `run.size()` of them and at most eight: one lock, one look at page 1 and one
    // search of the table serve them all. Each block's bytes go from SQLite's pages straight into
    // its entry of `run`, whose allocations are kept when they are large enough. Gives the number
    // of blocks read, at least 1 on success (an empty first block is read as such), -1 when `id`
    // cannot be read; a block after the first that cannot be read, or an empty one, ends the run.
    int readFileChainRunInternal(qint64 id, std::vector<FileChainBlock>& run);
    // Changes on the container's connection so far (rows written or removed, by whoever): bytes
    // read before are still what the rows hold while it stays the same.
    qint64 changeCountInternal();
    bool seekFileInternal(qint64 offset, qint64& block, qint64& current, QByteArray& data);
    bool removeFileChainInternal(qint64 inode);
    bool deleteDirectoryInternal(qint64 id);
    bool parseFileInfoInternal(QSqlQuery& query, _InternalFileInfo& info);
    bool parseDirInfoInternal(QSqlQuery& query, _InternalDirInfo& info);

    // File locks. Paths match the way file names do: cleaned, ASCII letters without case.
    std::unique_ptr<FileGeneratedInterface> getFileDescriptor(const QString& path) override;
    void fileLockRead(const QString& path);
    void fileLockWrite(const QString& path);
    void fileUnlock(const QString& path);
    bool fileIsLockedForRead(const QString& path);
    bool fileIsLockedForWrite(const QString& path);
    // The key under which a path is kept in the lock tables.
    static QString lockKey(const QString& path);
    // Some path is write-locked, that is some stream is open for writing.
    bool hasFileWriteLocks();

    // Directories and file names.
    bool pathExistInternal(const QString& path, _InternalDirInfo& info);
    bool fileExistInternal(const QString& path, _InternalFileInfo& info);
    bool insertDirInternal(const _InternalDirInfo& info);
    bool insertFileInternal(const _InternalFileInfo& info);
    bool deleteFileInternal(qint64 fileId);
    bool makeHardLinkInternal(const QString& source, const QString& target);
    bool moveDirectoryInternal(_InternalDirInfo& source, _InternalDirInfo& target);
    bool removeFileInternal(const QString& path);
    bool recursiveDeleteInternal(const _InternalDirInfo& dir, bool force);
    // Removes the files whose writer stopped before closing them and that no stream holds.
    void removeUnfinishedFilesInternal();
    // Bytes held by the inode's blocks; -1 when they cannot be counted.
    qint64 storedChainSizeInternal(qint64 inode);
    FileInt64Result getFileSize(const QString& filePath) override;

    // File-system transactions. They are savepoints, so that one nests inside a transaction
    // already open on the connection (a message pack of the storages) without committing it.
    // A failed commit is rolled back and reported.
    bool beginTransactionInternal();
    // While on, the pages a transaction changes stay in SQLite's cache up to about one stream
    // batch and a quarter, beyond the cache's usual size, rather than being written out before
    // the commit (which costs two more syncs of the journal). Off is SQLite's default.
    void keepBatchInCacheInternal(bool on);
    bool commitTransactionInternal();
    void rollbackTransactionInternal();
    // Change signals: emitted at once outside a file-system transaction, otherwise when the
    // outermost one commits, and dropped when the transaction that raised them rolls back.
    void notifyFileSystemChanged(const QString& path);
    void notifyFileAdded(const QString& dir, const QString& fileName);
    void notifyFileRemoved(const QString& dir, const QString& fileName);
    void notifyFileChanged(const QString& dir, const QString& fileName);
    void notifyDirectoryAdded(const QString& dir, const QString& newDirName);
    FileStringResult getFileType(const QString& filePath) override;

    // Thumbnails and extended attributes, by inode.
    bool incrementRefCountOfThumbnail(qlonglong thumbnailId) override;
    qint64 createNewThumbnailAndReturnIdInternal(const QByteArray& data);
    bool updateRefCountOfThumbnail(qint64 id, int count);
    bool decrementRefCountOfThumbnailAndDeleteIfNeed(qlonglong id) override;
    bool setExistingThumbnailInternal(quint64 iNodeId, qint64 thumbnailId);
    bool setNewThumbnailInternal(quint64 iNodeId, const QByteArray& data);
    QByteArray getThumbnailInternal(quint64 iNodeId);
    qint64 getThumbnailIdInternal(quint64 iNodeId);
    bool setExtAttributeInternal(qint64 iNodeId, const QString& attribute, const QString& value);
    QString getExtAttributeInternal(qint64 iNodeId, const QString& attribute);

public slots:
    void createContainer(const QString& fileName, const QString& password,
                         qulonglong initialSize) override;
    void openContainer(const QString& fileName, const QString& password) override;
    void reuseOpenedContainer() override;
    void closeDB() override;
    bool isContainerExists() override;
    bool isContainerPasswordValid(const QString& fileName, const QString& password) override;
    CoreApi::FileInfo getFileInfo(const QString& filePath) override;
    QList<CoreApi::FileInfo> getFileInfos(const QString& dirPath, bool showHidden = false) override;
    bool createDirectory(const QString& dirPath) override;
    bool removeDirectory(const QString& dirPath, bool force = false) override;
    bool removeFile(const QString& filePath) override;
    bool removeFileOnceClosed(const QString& filePath) override;
    bool pathExist(const QString& dirPath) override;
    bool fileExist(const QString& filePath) override;
    bool makeHardLink(const QString& sourceFileName, const QString& targetFileName) override;
    bool moveFile(const QString& sourceFile, const QString& targetFile) override;
    bool moveDirectory(const QString& sourcePath, const QString& targetPath) override;
    bool setThumbnail(const QString& filePath, const QByteArray& thumbnail) override;
    QByteArray getThumbnail(const QString& filePath) override;
    qlonglong getThumbnailId(const QString& filePath) override;
    bool setThumbnailForFileWithExistingThumbnailId(const QString& filePath,
                                                    qlonglong thumbnailId) override;
    qlonglong createNewThumbnailAndReturnId(const QByteArray& thumbnail) override;
    QList<CoreApi::FileInfo> getFileInfosV2(const QString& dirPath) override;
    CoreApi::FileStringResult getExtAttributes(const QString& filePath,
                                               const QString& attribute) override;
    bool setExtAttributes(const QString& filePath, const QString& attribute,
                          const QString& value) override;

protected:
    // Finishes a cached statement whichever way its user leaves.
    class FinishGuard {
    public:
        explicit FinishGuard(QSqlQuery* query) : query_(query) {}
        ~FinishGuard();
        FinishGuard(const FinishGuard&) = delete;
        FinishGuard& operator=(const FinishGuard&) = delete;

    private:
        QSqlQuery* query_;
    };

    bool doInitialize() override;
    void doDeinitialize() override;

    // The cached statement for sql, prepared on db_ at its first use and kept; null when it
    // cannot be prepared (then it is tried again at the next use). Callers finish it after use.
    QSqlQuery* statement(const char* sql);
    // Logs a failed statement at debug level, with the caller's name.
    void logFailure(const char* where, const QSqlQuery& query) const;
    // True when db_ is open; logs the assertion "Container not opened" otherwise.
    bool checkOpened();

    QMutex mutex_;
    QString fileName_;
    QString password_;
    QSqlDatabase db_;
    QString connectionName_;
    QSet<QString> writeLocks_;
    std::map<QString, std::atomic<qint32>> readLocks_;
    // Lock keys of files that go when their last reader closes them.
    QSet<QString> removeOnceClosed_;
    std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher_;
    std::map<QString, std::unique_ptr<QSqlQuery>> statements_;

private:
    // Opens db_ as a new connection, whose change count starts a new range.
    bool openConnection();
    // One value for a placeholder of a cached statement, by name (":id") or by position.
    struct Binding {
        Binding(const char* placeholder, const QVariant& value)
            : placeholder(QLatin1String(placeholder)), value(value) {}
        Binding(int position, const QVariant& value) : position(position), value(value) {}

        QLatin1String placeholder;  // empty: bound by position
        int position = 0;
        QVariant value;
    };
    using Bindings = std::initializer_list<Binding>;
    // Reports a statement that failed to run; an empty one reports nothing.
    using FailureReport = std::function<void(const QSqlQuery&)>;

    // Reports through logFailure under the caller's name.
    FailureReport logAs(const char* where) const;
    // Runs the cached statement for sql with the bindings, then `then` (when given) on it
    // while it is active, and finishes it. False when it cannot be prepared or fails to run
    // (the latter reported), otherwise what `then` returns. Callers that need mutex_ hold it.
    bool execStatement(const char* sql, Bindings bindings, const FailureReport& report,
                       const std::function<bool(QSqlQuery&)>& then = nullptr);
    // `read` on the first row; false without a row.
    bool readRow(const char* sql, Bindings bindings, const FailureReport& report,
                 const std::function<bool(QSqlQuery&)>& read);
    // The first column of the first row; false without a row.
    bool readValue(const char* sql, Bindings bindings, QVariant& value,
                   const FailureReport& report = nullptr);
    // `row` on every row.
    bool forEachRow(const char* sql, Bindings bindings, const FailureReport& report,
                    const std::function<void(QSqlQuery&)>& row);
    // `change` inside a file-system transaction: committed when it succeeds, rolled back when
    // it fails.
    bool inFileSystemTransaction(const std::function<bool()>& change);

    QSqlDatabase getNewDatabaseOnOwnThread(bool changePass);
    // Files, then subdirectories of the directory; false when a statement fails.
    bool listDirectoryInternal(quint64 dirId, bool showHidden, QList<FileInfo>& entries);
    void notify(std::function<void()> emitter);
    bool execSchemaStatement(const QString& sql);
    bool runMigrationStep(int version);
    bool runMigrationStep3();
    bool commitSchemaTransaction();
    void rollbackSchemaTransaction();

    // Marks the container damaged when `damaged`, with a log line.
    void reportDamage(bool damaged);
    // Records a schema statement's failure that says the database is damaged.
    void noteSchemaFailure(const QSqlError& error);

    // A transaction of initDatabaseStructure or of a migration step is open on db_.
    bool schemaTransactionOpen_ = false;
    // The schema check of the running open met a damaged database.
    bool schemaDamage_ = false;
    // See isContainerDamaged().
    bool damaged_ = false;
    // Change signals held back until the outermost file-system transaction commits, and for
    // every open savepoint the number of signals held when it began.
    std::vector<std::function<void()>> pendingSignals_;
    std::vector<size_t> savepointMarks_;
    // changeCountInternal: what the counts of the open connection are added to.
    qint64 connectionCountBase_ = 0;
};

}  // namespace CoreApi
