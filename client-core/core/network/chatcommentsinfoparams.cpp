/*
 * Reads a comment total and the latest comments.
 */
#include "chatcommentsinfoparams.h"

#include <QDataStream>

#include "core/utils/boundedstream.h"

QDataStream& operator>>(QDataStream& in, ChatCommentsInfoParams& params) {
    in >> params.commentsCount;
    // The list has its own count, independent of commentsCount.
    nuvaro::stream::readList(in, params.lastCommentsVCards);
    return in;
}
