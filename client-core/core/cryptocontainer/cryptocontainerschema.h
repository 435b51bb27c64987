#pragma once

// Schema of the container's file system, version 4. The texts are executed exactly as written;
// the migration reuses them.
namespace CoreApi {

inline constexpr int CONTAINER_SCHEMA_VERSION = 4;

inline constexpr const char SQL_CREATE_TABLE_VERSIONS[] =
    "CREATE TABLE IF NOT EXISTS storageMigrationVersionsTable(key TEXT NOT NULL PRIMARY KEY, "
    "value INTEGER NOT NULL)";

inline constexpr const char SQL_CREATE_TABLE_THUMBNAILS[] =
    "CREATE TABLE IF NOT EXISTS thumbnails (  Id  INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,  "
    "thumbnail  BLOB,  refcount INTEGER);";

inline constexpr const char SQL_CREATE_TABLE_INODES[] =
    "CREATE TABLE IF NOT EXISTS iNodes (  id  INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,  "
    "refCount  INTEGER NOT NULL DEFAULT 1,  startChain  INTEGER NOT NULL DEFAULT 0,  "
    "thumbnailId INTEGER,  FOREIGN KEY(thumbnailId) REFERENCES thumbnails(id) ON UPDATE "
    "CASCADE ON DELETE CASCADE);";

inline constexpr const char SQL_CREATE_TABLE_XATTR[] =
    "CREATE TABLE IF NOT EXISTS xAttr (  iNodeId INTEGER NOT NULL,  Attribute TEXT NOT NULL,  "
    "Value TEXT,  FOREIGN KEY(iNodeId) REFERENCES iNodes(id) ON UPDATE CASCADE ON DELETE "
    "CASCADE,  CONSTRAINT unique_xattr UNIQUE (iNodeId, Attribute));";

inline constexpr const char SQL_CREATE_TABLE_FILECHAINS[] =
    "CREATE TABLE IF NOT EXISTS fileChains(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,iNode "
    "INTEGER NOT NULL,chainData BLOB,nextChain INTEGER NOT NULL DEFAULT 0x7fffffffffffffff)";

inline constexpr const char SQL_CREATE_TABLE_FILES[] =
    "CREATE TABLE IF NOT EXISTS Files(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,dirsId "
    "INTEGER NOT NULL,fileName TEXT(255) NOT NULL COLLATE NOCASE,iNode INTEGER NOT "
    "NULL,fileSize INTEGER NOT NULL DEFAULT -1,fileType TEXT(255) DEFAULT NULL,dateTimeCreate "
    "BIGINT NOT NULL DEFAULT (datetime('now','localtime')),FOREIGN KEY(dirsId) REFERENCES "
    "Dirs(id) ON UPDATE CASCADE ON DELETE CASCADE,FOREIGN KEY(iNode) REFERENCES iNodes(id) ON "
    "UPDATE CASCADE ON DELETE CASCADE,CONSTRAINT unique_name UNIQUE (fileName, dirsId))";

inline constexpr const char SQL_CREATE_TABLE_DIRS[] =
    "CREATE TABLE IF NOT EXISTS Dirs(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,path "
    "TEXT(255) NOT NULL COLLATE NOCASE,parentDirId INTEGER NOT NULL,dateTimeCreate BIGINT NOT "
    "NULL DEFAULT (datetime('now','localtime')),CONSTRAINT unique_path UNIQUE (path))";

inline constexpr const char SQL_CREATE_INDEX_FILES_DIRS[] =
    "CREATE INDEX IF NOT EXISTS FilesDirsIdIndex ON Files (dirsId)";
inline constexpr const char SQL_CREATE_INDEX_FILES_INODES[] =
    "CREATE INDEX IF NOT EXISTS FilesINodeIndex ON Files (iNode)";
inline constexpr const char SQL_CREATE_INDEX_DIRS_PARENT_DIRS[] =
    "CREATE INDEX IF NOT EXISTS DirsParentDirIdIndex ON Dirs (parentDirId)";
inline constexpr const char SQL_CREATE_INDEX_INODES_THUMBNAILS[] =
    "CREATE INDEX IF NOT EXISTS iNodesThumbnailIdIndex ON iNodes (thumbnailId)";
inline constexpr const char SQL_CREATE_INDEX_XATTR_INODES[] =
    "CREATE INDEX IF NOT EXISTS xAttrINodesIdIndex ON xAttr (iNodeId)";
inline constexpr const char SQL_CREATE_INDEX_FILECHAINS_INODES[] =
    "CREATE INDEX IF NOT EXISTS FileChainsINodeIndex ON fileChains (iNode)";

}  // namespace CoreApi
