/*
 * Moves Opus packets into and out of an Ogg container through libogg. Writing goes from
 * writePacket through the stream state to writePage whenever libogg has filled a page; reading
 * goes from readPage through the stream state into the queue stream_.packets, from which
 * readPacket takes one packet at a time. Both paths count 48 kHz samples in stream_.position, on
 * which pos and seek rely. Head and tags for a new file must be set before open, which writes them
 * out; opening for reading replaces them with the file's own. Closing ends the stream and clears
 * its state.
 */
#include "core/rtaudio/oggopusfile.h"

#include <opus.h>

#include <QtGlobal>
#include <algorithm>
#include <climits>
#include <cstring>

#include "core/rtaudio/oggstates.h"

using CoreApi::FileOpenMode;
using CoreApi::FileResult;

namespace {

// Granule positions of Opus count samples at 48 kHz whatever the input rate.
constexpr qint64 kGranuleRate = 48000;
constexpr int kReadChunk = 1024;
// 8 bytes of magic, 1 version, 1 channel count, 2 pre-skip, 4 input rate, 2 gain and 1 mapping
// family make 19.
constexpr int kIdentificationHeaderSize = 19;

// Results of open besides the file's own.
constexpr int kOpened = 0;
// These codes share one int with the FileResult values that open passes on from the file.
constexpr int kNoFileName = 2;
constexpr int kAlreadyOpen = 5;
constexpr int kHeadersFailed = 7;

const char kHeadMagic[] = "OpusHead";
const char kTagsMagic[] = "OpusTags";
constexpr int kMagicSize = 8;

// The quint8 casts matter where char is signed: a byte of 0x80 or more would otherwise extend its
// sign over the higher bits. The bytes 38 01 give 312.
quint16 readLe16(const char* p) {
    return quint16(quint8(p[0]) | quint8(p[1]) << 8);
}

quint32 readLe32(const char* p) {
    return quint32(quint8(p[0])) | quint32(quint8(p[1])) << 8 | quint32(quint8(p[2])) << 16 |
           quint32(quint8(p[3])) << 24;
}

void appendLe16(QByteArray& out, quint16 value) {
    out.append(char(value & 0xff)).append(char(value >> 8));
}

// Lowest byte first: 48000 (0xBB80) is written as 80 BB 00 00.
void appendLe32(QByteArray& out, quint32 value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.append(char((value >> shift) & 0xff));
    }
}

// Samples at 48 kHz; not positive for an empty or damaged packet.
int packetSamples(const QByteArray& packet) {
    if (packet.isEmpty()) {
        return 0;
    }
    // Reads only the packet's own framing, nothing is decoded. A 20 ms packet gives 960; a damaged
    // one gives a negative libopus error code.
    return opus_packet_get_nb_samples(reinterpret_cast<const unsigned char*>(packet.constData()),
                                      packet.size(), opus_int32(kGranuleRate));
}

// Copies the bytes, since a packet from libogg points into the stream state and is valid only
// until that state is used again.
QByteArray packetBytes(const ogg_packet& packet) {
    return QByteArray(reinterpret_cast<const char*>(packet.packet), int(packet.bytes));
}

// -1 not an Opus header, 0 taken (or left as it was), 1 an Opus header this reader refuses.
int parseIdentificationHeader(const QByteArray& packet, OggOpusFile::Head& head) {
    if (packet.size() < kMagicSize) {
        return -1;
    }
    // -1 lets fetchHeaders go on to the next stream in the file, which may be the Opus one; a
    // result of 1 ends the opening.
    if (!packet.startsWith(kHeadMagic)) {
        qDebug("OGG\tparseIdentificationHeader: failed to find magic signature");
        return -1;
    }
    if (packet.size() < kIdentificationHeaderSize) {
        qDebug("OGG\tparseIdentificationHeader: incorrent opus head length");
        return 0;
    }
    const char* data = packet.constData();
    const quint8 family = quint8(data[18]);
    if (family != 0) {
        qDebug("OGG\tparseIdentificationHeader: unsupported channel mapping family %d",
               int(family));
        return 1;
    }
    // Only one channel is accepted. Any other count leaves head untouched but still returns 0, so
    // the stream is followed all the same.
    if (quint8(data[9]) != 1) {
        qDebug("OGG\tparseIdentificationHeader: incorrect channel mapping");
        return 0;
    }
    head.version = quint8(data[8]);
    head.channelCount = quint8(data[9]);
    head.preSkip = readLe16(data + 10);
    head.inputSampleRate = readLe32(data + 12);
    // The gain is signed: the bytes 00 FF read as 65280 and become -256.
    head.outputGain = qint16(readLe16(data + 16));
    head.channelMappingFamily = family;
    head.valid = true;
    return 0;
}

// -1 not a comment header; 0 otherwise, the tags replaced only when every comment was read.
// Every length is checked against the bytes left before anything is copied or reserved.
int parseCommentHeader(const QByteArray& packet, OggOpusFile::Tags& tags) {
    if (packet.size() < kMagicSize) {
        return -1;
    }
    if (!packet.startsWith(kTagsMagic)) {
        qDebug("OGG\tparseCommentHeader: failed to find magic signature");
        return -1;
    }
    // 16 is the least a comment header can take: 8 bytes of magic, 4 of vendor length and 4 of
    // comment count.
    if (packet.size() < 16) {
        qDebug("OGG\tparseCommentHeader: incorrent opus comment length");
        return 0;
    }
    const char* data = packet.constData();
    const qint64 size = packet.size();
    qint64 offset = kMagicSize;
    const quint32 vendorLength = readLe32(data + offset);
    offset += 4;
    // The 32-bit length is compared as a 64-bit value with the bytes left, so even 0xFFFFFFFF
    // cannot wrap past the check. In a packet of 20 bytes, 8 are left here and a vendor length of
    // 9 is refused.
    if (vendorLength > size - offset) {
        qDebug("OGG\tparseCommentHeader: incorrent vendor length");
        return 0;
    }
    const QByteArray vendor = packet.mid(int(offset), int(vendorLength));
    offset += vendorLength;
    if (size - offset < 4) {
        qDebug("OGG\tparseCommentHeader: user comment list length is missed");
        return 0;
    }
    const quint32 count = readLe32(data + offset);
    offset += 4;
    QList<QByteArray> comments;
    // Each comment takes at least its length field.
    comments.reserve(int(qMin<qint64>(count, (size - offset) / 4)));
    for (quint32 i = 0; i < count; ++i) {
        if (size - offset < 4) {
            qDebug("OGG\tparseCommentHeader: user comment [%d] length is missed", int(i));
            return 0;
        }
        const quint32 length = readLe32(data + offset);
        offset += 4;
        if (length > size - offset) {
            qDebug("OGG\tparseCommentHeader: user comment [%d] is missed", int(i));
            return 0;
        }
        comments << packet.mid(int(offset), int(length));
        offset += length;
    }
    // Reached only when the whole list was read; each earlier return leaves the caller's tags as
    // they were, without a half-filled list.
    tags.vendor = vendor;
    tags.comments = comments;
    return 0;
}

// Writes the fields in the order and widths that parseIdentificationHeader reads them, 19 bytes in
// all. The explicit size keeps the terminating zero of the magic out of the packet.
QByteArray identificationHeader(const OggOpusFile::Head& head) {
    QByteArray out(kHeadMagic, kMagicSize);
    out.append(char(head.version)).append(char(head.channelCount));
    appendLe16(out, head.preSkip);
    appendLe32(out, head.inputSampleRate);
    appendLe16(out, quint16(head.outputGain));
    out.append(char(head.channelMappingFamily));
    return out;
}

// The lengths written depend on the tags' sizes alone, so a value replaced by one of equal length
// gives a packet of equal size; replaceComment counts on that.
QByteArray commentHeader(const OggOpusFile::Tags& tags) {
    QByteArray out(kTagsMagic, kMagicSize);
    appendLe32(out, quint32(tags.vendor.size()));
    out.append(tags.vendor);
    appendLe32(out, quint32(tags.comments.size()));
    for (const QByteArray& comment : tags.comments) {
        appendLe32(out, quint32(comment.size()));
        out.append(comment);
    }
    return out;
}

// A comment's name is the text before its first equals sign; without one it has none.
bool hasName(const QByteArray& comment, const QByteArray& name) {
    // With the name TITLE, "TITLE=a=b" matches because its first equals sign is at 5, the length
    // of the name; "TITLE2=x" does not, its sign being at 6. Case matters.
    return comment.indexOf('=') == name.size() && comment.startsWith(name);
}

// A page kept beyond the next read of its sync state.
class KeptPage {
public:
    // Both parts are copied because a page from libogg points into the sync state's buffer, which
    // the next read may move or overwrite.
    void keep(const OggPage& page) {
        header_ = QByteArray(reinterpret_cast<const char*>(page.header), int(page.header_len));
        body_ = QByteArray(reinterpret_cast<const char*>(page.body), int(page.body_len));
        kept_ = true;
    }
    bool isKept() const { return kept_; }
    // Points into this object: valid while it lives and keeps nothing else.
    OggPage page() {
        OggPage page;
        page.header = reinterpret_cast<unsigned char*>(header_.data());
        page.header_len = header_.size();
        page.body = reinterpret_cast<unsigned char*>(body_.data());
        page.body_len = body_.size();
        return page;
    }

private:
    QByteArray header_;
    QByteArray body_;
    bool kept_ = false;
};

}  // namespace

OggOpusFile::OggOpusFile() = default;

OggOpusFile::OggOpusFile(const std::shared_ptr<CoreApi::FileGeneratedInterface>& file)
    : file_(file) {}

OggOpusFile::~OggOpusFile() {
    // Closing here makes sure that a file still open for writing gets its last page.
    close();
}

void OggOpusFile::initOpusLogicalStream(int sampleRate, int channelCount) {
    if (isOpen()) {
        return;
    }
    // Starts from a blank stream, so this has to come before setVendor and addComment; called
    // after them, it would discard their tags.
    stream_ = LogicalStream();
    stream_.head.inputSampleRate = quint32(sampleRate);
    stream_.head.channelCount = quint8(channelCount);
    qInfo("OGG\tinitOpusLogicalStream: sampleRate=%d channelCount=%d", sampleRate, channelCount);
}

void OggOpusFile::setVendor(const QByteArray& vendor) {
    if (!isOpen()) {
        stream_.tags.vendor = vendor;
    }
}

void OggOpusFile::addComment(const QByteArray& name, const QByteArray& value) {
    if (isOpen()) {
        return;
    }
    // The first comment with a name wins: a second addComment with that name changes nothing.
    // replaceComment is the one that overrides.
    for (const QByteArray& comment : qAsConst(stream_.tags.comments)) {
        if (hasName(comment, name)) {
            return;
        }
    }
    stream_.tags.comments << name + '=' + value;
}

// The identification header is written during open, so a gain set on a file already open for
// writing gets into it only if replaceComment makes the headers again.
void OggOpusFile::setOutputGain(qint16 gain) {
    stream_.head.outputGain = gain;
}

int OggOpusFile::open(FileOpenMode mode) {
    if (isOpen()) {
        qDebug("OGG\topen: file (%s) has already been opened", qUtf8Printable(fileName()));
        return kAlreadyOpen;
    }
    // fileName is also empty when there is no file object, so file_ can be used without a null
    // check from here on.
    if (fileName().isEmpty()) {
        qDebug("OGG\topen: empty or null file name");
        return kNoFileName;
    }
    const FileResult opened = file_->open(mode);
    if (opened != FileResult::Ok) {
        qDebug("OGG\topen: failed to open file (%s) result: (%d)", qUtf8Printable(fileName()),
               int(opened));
        return int(opened);
    }
    if (!internalOpen()) {
        // Nothing read from a file that failed stays behind, comments included.
        clearStates();
        file_->close();
        return kHeadersFailed;
    }
    return kOpened;
}

void OggOpusFile::close() {
    if (isOpen()) {
        // Must come before the file is closed, since it may still write the last page. It also
        // clears head and tags, so they have to be set again before another open.
        internalClose();
        file_->close();
    }
}

bool OggOpusFile::isOpen() const {
    return file_ && file_->isOpen();
}

FileOpenMode OggOpusFile::openMode() const {
    return file_ ? file_->openMode() : FileOpenMode::Read;
}

qint64 OggOpusFile::size() const {
    return file_ ? file_->size().second : 0;
}

QString OggOpusFile::fileName() const {
    return file_ ? file_->fileName() : QString();
}

bool OggOpusFile::internalOpen() {
    sync_ = std::make_unique<OggSyncState>();
    if (openMode() == FileOpenMode::Read) {
        // Reading drops tags set before open, so that only the file's own remain. The write branch
        // below keeps stream_, because its headers are made from it.
        stream_ = LogicalStream();
        state_ = std::make_unique<OggStreamState>(0);
        if (!state_->isValid() || !fetchHeaders()) {
            qDebug("OGG\tinternalOpen: failed to fetch headers");
            return false;
        }
        // fetchHeaders has by now moved the state from its initial 0 to the serial number of the
        // Opus stream; readStreamPage and measureAudio pick their pages by this copy.
        stream_.serialNumber = state_->serialNumber();
        // A negative length means not counted. The count is made only when the file states a
        // DURATION that parses as a number, as getDuration reports 0 without one.
        audioLength_ = -1;
        bool stated = false;
        getComment(QByteArrayLiteral("DURATION")).toLongLong(&stated, 10);
        if (stated && !measureAudio()) {
            qDebug("OGG\tinternalOpen: failed to count the audio");
            return false;
        }
        return true;
    }
    constexpr int kSerialNumber = 1;
    state_ = std::make_unique<OggStreamState>(kSerialNumber);
    serialNumbers_ << kSerialNumber;
    stream_.serialNumber = kSerialNumber;
    if (!state_->isValid() || !generateHeaders()) {
        qDebug("OGG\tinternalOpen: failed to generate headers");
        return false;
    }
    return true;
}

void OggOpusFile::internalClose() {
    if (state_ && openMode() == FileOpenMode::Write) {
        stream_.endOfStream = true;
        // An empty packet carries the end-of-stream mark at the final position. The flush then
        // forces out what libogg still holds, a page that is not full included; without it the
        // last packets would be lost.
        if (submitPacket(*state_, QByteArray(), stream_.position, ++stream_.packetNumber, false,
                         true)) {
            flushPages(*state_);
        }
    }
    clearStates();
}

void OggOpusFile::clearStates() {
    state_.reset();
    sync_.reset();
    // The tags and the packet queue are members of stream_, so they go with it.
    stream_ = LogicalStream();
    serialNumbers_.clear();
}

bool OggOpusFile::isOpenFor(FileOpenMode mode) const {
    // state_ is created during open and gone after clearStates, so this is also false while a file
    // is open without a stream behind it.
    return state_ && isOpen() && openMode() == mode;
}

bool OggOpusFile::generateHeaders() {
    // Each header is flushed onto pages of its own. fetchHeaders insists on that for the comment
    // header, and replaceComment can rewrite both only because no audio shares their pages.
    return submitPacket(*state_, identificationHeader(stream_.head), 0, ++stream_.packetNumber,
                        true, false) &&
           flushPages(*state_) &&
           submitPacket(*state_, commentHeader(stream_.tags), 0, ++stream_.packetNumber, false,
                        false) &&
           flushPages(*state_);
}

bool OggOpusFile::submitPacket(OggStreamState& state, const QByteArray& data,
                               qint64 granulePosition, qint64 packetNumber, bool beginning,
                               bool end) {
    ogg_packet packet;
    std::memset(&packet, 0, sizeof(packet));
    // libogg copies the bytes; it never writes through this pointer.
    packet.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(data.constData()));
    packet.bytes = data.size();
    packet.b_o_s = beginning ? 1 : 0;
    packet.e_o_s = end ? 1 : 0;
    packet.granulepos = granulePosition;
    packet.packetno = packetNumber;
    return ogg_stream_packetin(state.get(), &packet) == 0;
}

int OggOpusFile::writePage(const OggPage& page) {
    if (!isOpenFor(FileOpenMode::Write)) {
        return -1;
    }
    // Copies: the page's bytes belong to libogg and change with its next page.
    const QByteArray header(reinterpret_cast<const char*>(page.header), int(page.header_len));
    const QByteArray body(reinterpret_cast<const char*>(page.body), int(page.body_len));
    // The header must go first, as the body's length is read from it. A failure of either write
    // gives -1, otherwise the result is the number of bytes written.
    if (file_->write(header) != FileResult::Ok || file_->write(body) != FileResult::Ok) {
        return -1;
    }
    return header.size() + body.size();
}

bool OggOpusFile::flushPages(OggStreamState& state) {
    OggPage page;
    // Unlike pageout, flush also hands over pages that are not yet full; the loop runs until
    // nothing is held back.
    while (ogg_stream_flush(state.get(), &page) != 0) {
        if (writePage(page) < 0) {
            return false;
        }
    }
    return true;
}

void OggOpusFile::writePacket(const QByteArray& packet, int samples) {
    if (!state_ || !isOpen()) {
        qDebug("OGG\twrite: file not opened");
        return;
    }
    if (openMode() != FileOpenMode::Write) {
        qDebug("OGG\twrite: write operations not allowed");
        return;
    }
    if (stream_.head.inputSampleRate > 0) {
        // Converts the caller's samples to the 48 kHz count: 320 samples at 16000 Hz add 320 *
        // 48000 / 16000 = 960. The sum is taken before the packet is submitted because a granule
        // position marks where a packet ends.
        stream_.position += qint64(samples) * kGranuleRate / stream_.head.inputSampleRate;
    }
    if (!submitPacket(*state_, packet, stream_.position, ++stream_.packetNumber, false, false)) {
        qDebug("OGG\twrite: failed write page");
        return;
    }
    OggPage page;
    // Gives only pages that libogg considers full. The rest stays in the state until a later
    // packet fills the page or internalClose flushes it, so a written packet need not be in the
    // file yet.
    while (ogg_stream_pageout(state_->get(), &page) != 0) {
        if (writePage(page) < 0) {
            qDebug("OGG\twrite: failed write page");
        }
    }
}

bool OggOpusFile::readPage(OggPage& page) {
    for (;;) {
        // Positive means a whole page, negative that bytes were skipped to regain sync, and 0 that
        // more data is needed; only the last leads on to a file read.
        const int result = ogg_sync_pageout(sync_->get(), &page);
        if (result > 0) {
            return true;
        }
        if (result < 0) {
            continue;  // bytes skipped to find the next page
        }
        char* buffer = ogg_sync_buffer(sync_->get(), kReadChunk);
        if (buffer == nullptr) {
            qDebug("OGG\treadPage: failed to create sync buffer");
            return false;
        }
        if (file_->atEnd()) {
            return false;
        }
        const auto [read, data] = file_->read(kReadChunk);
        // An empty read would never end.
        if (read != FileResult::Ok || data.isEmpty()) {
            return false;
        }
        // Bounds the copy by the space requested from libogg, whatever amount the file returned.
        const int count = qMin(data.size(), kReadChunk);
        std::memcpy(buffer, data.constData(), size_t(count));
        ogg_sync_wrote(sync_->get(), count);
    }
}

bool OggOpusFile::readStreamPage(OggPage& page) {
    while (readPage(page)) {
        // Pages of other streams multiplexed into the file are passed over, so callers see only
        // the Opus stream.
        if (ogg_page_serialno(&page) == stream_.serialNumber) {
            return true;
        }
    }
    return false;
}

void OggOpusFile::queuePackets() {
    ogg_packet packet;
    for (;;) {
        // One page can complete several packets or none. A packet whose end lies on a later page
        // stays in the state and comes out once that page has been put in.
        const int result = ogg_stream_packetout(state_->get(), &packet);
        if (result == 0) {
            return;
        }
        if (result > 0) {
            stream_.packets << packetBytes(packet);
        }
        // A negative result marks a gap in the pages; reading goes on after it.
    }
}

bool OggOpusFile::fetchHeaders() {
    OggPage page;
    if (!readPage(page)) {
        qDebug("OGG\tfetchHeaders: read page failed");
        return false;
    }
    bool found = false;
    // In an Ogg file the first pages of all streams precede any other page, so this loop sees each
    // stream once. The same serial number twice therefore means a malformed file.
    while (ogg_page_bos(&page)) {
        const int serialNumber = ogg_page_serialno(&page);
        if (serialNumbers_.contains(serialNumber)) {
            qDebug("OGG\tfetchHeaders: malformed header in file (%s)", qUtf8Printable(fileName()));
            return false;
        }
        serialNumbers_ << serialNumber;
        // Streams that begin after the Opus one are not ours to follow.
        if (!found) {
            // Points the one stream state at this candidate, discarding what the previous
            // candidate left; libogg refuses a page whose serial number differs from the state's.
            ogg_stream_reset_serialno(state_->get(), serialNumber);
            ogg_stream_pagein(state_->get(), &page);
            ogg_packet packet;
            int parsed = -1;
            if (ogg_stream_packetout(state_->get(), &packet) > 0) {
                parsed = parseIdentificationHeader(packetBytes(packet), stream_.head);
            }
            // 0 settles on this stream, -1 tries the next one, and any other result refuses the
            // file.
            if (parsed == 0) {
                ++stream_.packetNumber;
                found = true;
            } else if (parsed != -1) {
                qDebug("OGG\tfetchHeaders: id header is malformed");
                return false;
            }
        }
        if (!readPage(page)) {
            qDebug("OGG\tfetchHeaders: %s", found ? "malformed id header" : "unrecognized format");
            return false;
        }
    }
    if (!found) {
        qDebug("OGG\tfetchHeaders: unrecognized format");
        return false;
    }
    // The loop above ended on the first page that begins no stream. It is already read and may
    // hold the comment header, so it has to be put in before another is fetched.
    if (ogg_page_serialno(&page) == state_->serialNumber()) {
        ogg_stream_pagein(state_->get(), &page);
    }
    ogg_packet packet;
    for (;;) {
        const int result = ogg_stream_packetout(state_->get(), &packet);
        if (result > 0) {
            break;
        }
        // A comment header may span several pages, so reading goes on until it is whole. A gap in
        // it, the end of the file or a new stream beginning here makes the header unusable.
        if (result < 0 || !readPage(page) || ogg_page_bos(&page)) {
            qDebug("OGG\tfetchHeaders: malformed header");
            return false;
        }
        if (ogg_page_serialno(&page) == state_->serialNumber()) {
            ogg_stream_pagein(state_->get(), &page);
        }
    }
    if (parseCommentHeader(packetBytes(packet), stream_.tags) != 0) {
        qDebug("OGG\tparse comment failed");
        return false;
    }
    ++stream_.packetNumber;
    // The comment header ends its page: audio begins on a page of its own.
    if (ogg_stream_packetpeek(state_->get(), nullptr) > 0) {
        qDebug("OGG\tfetchHeaders: malformed comment header");
        return false;
    }
    return true;
}

bool OggOpusFile::readPacket(QByteArray& packet) {
    if (!state_ || !isOpen()) {
        qDebug("OGG\twrite: file not opened");
        return false;
    }
    if (openMode() != FileOpenMode::Read) {
        qDebug("OGG\twrite: read operations not allowed");
        return false;
    }
    // A packet continued on later pages is read whole.
    while (stream_.packets.isEmpty()) {
        OggPage page;
        if (!readStreamPage(page)) {
            // Without another page the stream ends where its last finished page did, even if no
            // page carried the end mark.
            stream_.endOfStream = true;
            stream_.endPosition = stream_.lastPagePosition;
            return false;
        }
        const qint64 granule = ogg_page_granulepos(&page);
        // -1: no packet ends on this page.
        if (granule >= 0) {
            stream_.lastPagePosition = granule;
        }
        // The end mark may arrive while packets are still to come from this page, which is why
        // atEnd also asks for an empty queue.
        if (ogg_page_eos(&page)) {
            stream_.endOfStream = true;
            stream_.endPosition = granule;
        }
        ogg_stream_pagein(state_->get(), &page);
        queuePackets();
    }
    packet = stream_.packets.takeFirst();
    ++stream_.packetNumber;
    // position moves to the end of the packet handed out, which is the start of the next one. A
    // packet without a valid sample count is still returned but does not move it.
    const int samples = packetSamples(packet);
    if (samples > 0) {
        stream_.position += samples;
    }
    return true;
}

bool OggOpusFile::restartReading() {
    sync_ = std::make_unique<OggSyncState>();
    state_ = std::make_unique<OggStreamState>(0);
    // fetchHeaders takes a serial number it has already seen for a malformed file, so the set must
    // be emptied before the same pages are read again.
    serialNumbers_.clear();
    // Head and tags go too and are read back by fetchHeaders. audioLength_ is kept outside
    // stream_, so the length measured at opening survives.
    stream_ = LogicalStream();
    if (!state_->isValid() || file_->seek(0) != FileResult::Ok || !fetchHeaders()) {
        return false;
    }
    stream_.serialNumber = state_->serialNumber();
    return true;
}

// A stated length is only what the writer claimed: the packets are what plays. They are
// counted at opening, up to where a player stops (the end of the stream, an empty packet or one
// that holds no samples), with states of their own; the file is then put back where reading
// left it.
bool OggOpusFile::measureAudio() {
    // Remembers the place at which reading stands, because the count runs through the same file
    // object.
    const auto [where, resume] = file_->pos();
    if (where != FileResult::Ok || file_->seek(0) != FileResult::Ok) {
        return false;
    }
    OggSyncState sync;
    OggStreamState state(stream_.serialNumber);
    qint64 samples = 0;
    int packets = 0;
    bool ended = !state.isValid();
    while (!ended) {
        OggPage page;
        const int result = ogg_sync_pageout(sync.get(), &page);
        if (result < 0) {
            continue;
        }
        if (result == 0) {
            if (file_->atEnd()) {
                break;
            }
            const auto [read, data] = file_->read(kReadChunk);
            char* buffer = ogg_sync_buffer(sync.get(), kReadChunk);
            if (read != FileResult::Ok || data.isEmpty() || buffer == nullptr) {
                break;
            }
            const int count = qMin(data.size(), kReadChunk);
            std::memcpy(buffer, data.constData(), size_t(count));
            ogg_sync_wrote(sync.get(), count);
            continue;
        }
        if (ogg_page_serialno(&page) != stream_.serialNumber) {
            continue;
        }
        // The end is noted before the packets are taken out, so those on the last page still
        // count.
        ended = ogg_page_eos(&page) != 0;
        ogg_stream_pagein(state.get(), &page);
        ogg_packet packet;
        bool stop = false;
        int taken = 0;
        while (!stop && (taken = ogg_stream_packetout(state.get(), &packet)) != 0) {
            if (taken < 0 || ++packets <= 2) {
                continue;  // a gap in the pages, or one of the two headers
            }
            const int count = packetSamples(packetBytes(packet));
            if (count > 0) {
                samples += count;
            } else {
                stop = true;
            }
        }
        ended = ended || stop;
    }
    if (file_->seek(resume) != FileResult::Ok) {
        return false;
    }
    // The pre-skip is decoded but not played. 100 packets of 960 samples less a pre-skip of 312
    // leave 95688, which is 1993 ms. The maximum keeps a stream shorter than its pre-skip at 0.
    const qint64 audio = qMax<qint64>(0, samples - stream_.head.preSkip);
    audioLength_ = int(qMin<qint64>(audio * 1000 / kGranuleRate, INT_MAX));
    return true;
}

bool OggOpusFile::seek(int ms) {
    // A file without a DURATION comment has a duration of 0 here, so it can only be sought to 0.
    if (!isOpenFor(FileOpenMode::Read) || ms < 0 || ms > getDuration()) {
        return false;
    }
    // Milliseconds times 48: 1500 ms is sample 72000.
    const qint64 target = qint64(ms) * (kGranuleRate / 1000);
    // Drops the queued packets that end by the target, so the next one holds it.
    const auto skipQueued = [this, target] {
        while (!stream_.packets.isEmpty() && stream_.position < target) {
            const int samples = qMax(packetSamples(stream_.packets.first()), 0);
            if (stream_.position + samples > target) {
                break;
            }
            stream_.position += samples;
            stream_.packets.removeFirst();
        }
    };
    // Pages are only read forwards, so a target behind the position means starting again from the
    // headers.
    if (target < stream_.position) {
        if (!restartReading()) {
            return false;
        }
    } else if (target == stream_.position) {
        // The queue already begins at the target and is left alone.
        return true;
    } else if (stream_.lastPagePosition < target) {
        // All queued packets end before the target, so they go at once and the position jumps to
        // the end of their page. The scan below continues from the next page.
        stream_.position = qMax<qint64>(stream_.lastPagePosition, 0);
        stream_.packets.clear();
    } else if (stream_.lastPagePosition == target) {
        // The rest of this page ends at the target: the next page begins there.
        stream_.position = target;
        stream_.packets.clear();
        return true;
    } else {
        // The target lies within the page already read, so the queue is usually enough. If it runs
        // empty, the scan below carries on.
        skipQueued();
        if (!stream_.packets.isEmpty()) {
            return true;
        }
    }
    if (stream_.position >= target) {
        return true;
    }

    // Pages that end before the target are skipped unread; the last one is kept in case the
    // packet that holds the target begins on it.
    qint64 previous = stream_.position;
    KeptPage skipped;
    OggPage page;
    qint64 granule = -1;
    for (;;) {
        if (!readStreamPage(page)) {
            stream_.endOfStream = true;
            stream_.endPosition = stream_.lastPagePosition;
            return false;
        }
        // The granule position is where the last packet finished on the page ends, so the first
        // page at or beyond the target is the one wanted. A page on which no packet ends has -1
        // and is skipped too.
        granule = ogg_page_granulepos(&page);
        if (ogg_page_eos(&page)) {
            stream_.endOfStream = true;
            stream_.endPosition = granule;
        }
        if (granule >= target) {
            break;
        }
        if (granule >= 0) {
            stream_.lastPagePosition = granule;
            previous = granule;
        }
        skipped.keep(page);
    }
    stream_.lastPagePosition = granule;
    // The first packet finished on this page starts where the last skipped page with a granule
    // position ended. Counting has to resume there for skipQueued to be right.
    stream_.position = previous;
    stream_.packets.clear();
    // Discards any part of a packet left from the pages read earlier; it must not be joined to
    // data from a page further on.
    ogg_stream_reset(state_->get());
    // A continued page opens with the rest of a packet begun on the page before. Putting that page
    // in first supplies the beginning; without it the packet could not be put together.
    if (ogg_page_continued(&page) && skipped.isKept()) {
        OggPage before = skipped.page();
        ogg_stream_pagein(state_->get(), &before);
        queuePackets();
        // Those packets end by the previous granule position, already counted.
        stream_.packets.clear();
    }
    ogg_stream_pagein(state_->get(), &page);
    queuePackets();
    skipQueued();
    return true;
}

int OggOpusFile::pos() const {
    // 48 samples make a millisecond; the fraction is cut off.
    return int(stream_.position / (kGranuleRate / 1000));
}

bool OggOpusFile::atEnd() const {
    return stream_.packets.isEmpty() && stream_.endOfStream;
}

int OggOpusFile::getDuration() const {
    if (isOpenFor(FileOpenMode::Write)) {
        // Multiplied first: dividing first would drop every fraction of a second.
        return int((stream_.position - stream_.startPosition - stream_.head.preSkip) * 1000 /
                   kGranuleRate);
    }
    bool ok = false;
    const qint64 duration = getComment(QByteArrayLiteral("DURATION")).toLongLong(&ok, 10);
    if (!ok) {
        return 0;
    }
    // The stated number only decides that there is a duration. Its value is returned only while
    // the audio has not been measured, bounded to the range of int.
    return audioLength_ >= 0 ? audioLength_ : int(qBound<qint64>(INT_MIN, duration, INT_MAX));
}

QByteArray OggOpusFile::getComment(const QByteArray& name) const {
    for (const QByteArray& comment : stream_.tags.comments) {
        if (hasName(comment, name)) {
            // Skips the name and its equals sign; anything after it, further equals signs
            // included, belongs to the value.
            return comment.mid(name.size() + 1);
        }
    }
    return QByteArray();
}

void OggOpusFile::replaceComment(const QByteArray& name, const QByteArray& value) {
    if (!isOpen()) {
        QList<QByteArray>& comments = stream_.tags.comments;
        // While closed there is no layout to protect: every comment with this name goes and one
        // new one is put at the end, of whatever length.
        comments.erase(std::remove_if(comments.begin(), comments.end(),
                                      [&name](const QByteArray& c) { return hasName(c, name); }),
                       comments.end());
        comments << name + '=' + value;
        return;
    }
    if (openMode() != FileOpenMode::Write) {
        qDebug("OGG\treplaceComment: failed to replace comment with tag (%s) in read only file",
               name.constData());
        return;
    }
    // Audio pages may already follow the headers, so the write position is saved here and restored
    // at the end; otherwise the next page would land on top of them.
    const qint64 position = file_->pos().second;
    file_->seek(0);
    // Works on a copy, so that stream_.tags changes only after both header packets have been made.
    Tags tags = stream_.tags;
    for (QByteArray& comment : tags.comments) {
        if (hasName(comment, name)) {
            // Another length would move every page after the comment header.
            if (comment.size() - name.size() - 1 == value.size()) {
                comment = name + '=' + value;
            }
            break;
        }
    }
    // The two header pages are made again exactly as at the start, with the new values.
    OggStreamState rewrite(stream_.serialNumber);
    const auto writeHeaderPage = [this, &rewrite](const QByteArray& packet, qint64 number,
                                                  const char* failure) {
        if (!rewrite.isValid() || !submitPacket(rewrite, packet, 0, number, number == 0, false)) {
            qDebug("%s", failure);
            return false;
        }
        OggPage page;
        while (ogg_stream_flush(rewrite.get(), &page) != 0) {
            if (writePage(page) < 0) {
                qWarning("OGG\ttreplaceComment: failed to write page");
            }
        }
        return true;
    };
    if (writeHeaderPage(identificationHeader(stream_.head), 0,
                        "OGG\treplaceComment: failed to fill opus head packet") &&
        writeHeaderPage(commentHeader(tags), 1,
                        "OGG\treplaceComment: failed to fill opus tags packet")) {
        stream_.tags = tags;
    }
    file_->seek(position);
}
