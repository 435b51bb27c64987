/*
 * Sets a default object name, which FileRepository replaces with its own.
 */
#include "repositories/ifilerepository.h"

IFileRepository::IFileRepository(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("IFileRepository"));
}

IFileRepository::~IFileRepository() = default;
