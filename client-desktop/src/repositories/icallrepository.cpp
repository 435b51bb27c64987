/*
 * Gives call repositories a default object name that subclasses may replace.
 */
#include "repositories/icallrepository.h"

ICallRepository::ICallRepository(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("ICallRepository"));
}

ICallRepository::~ICallRepository() = default;
