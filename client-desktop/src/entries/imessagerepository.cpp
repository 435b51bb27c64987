/*
 * Defines the interface's destructor; the requests themselves are pure virtual.
 */
#include "entries/imessagerepository.h"

IMessageRepository::~IMessageRepository() = default;
