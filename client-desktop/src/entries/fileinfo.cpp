/*
 * Hands the id to the loadable base and defines the destructor.
 */
#include "entries/fileinfo.h"

FileInfo::FileInfo(qint64 id) : ILoadableObject(id) {}

FileInfo::~FileInfo() = default;
