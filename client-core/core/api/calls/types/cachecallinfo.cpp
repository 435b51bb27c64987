/*
 * Makes a fresh call record, dated with the moment of its construction.
 */
#include "cachecallinfo.h"

CacheCallInfo::CacheCallInfo() : dateTime(QDateTime::currentDateTime()) {}
