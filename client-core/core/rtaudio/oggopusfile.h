#pragma once

#include <QByteArray>
#include <QList>
#include <memory>

#include "core/cryptocontainer/filegeneratedinterface.h"

struct OggPage;
class OggStreamState;
class OggSyncState;

// A voice message as an Ogg Opus file (one Opus stream in Ogg pages) over a file of the
// container: written packet by packet, read packet by packet, sought, and its comment header
// rewritten in place while it is written. Positions count samples at 48 kHz, as Opus granule
// positions do. Not thread-safe: one owner at a time; every file call waits for the container's
// thread.
class OggOpusFile {
public:
    // The identification header; the defaults stand until a header with one channel is read.
    struct Head {
        quint8 version = 1;
        quint8 channelCount = 0;
        quint16 preSkip = 0;
        quint32 inputSampleRate = 48000;
        qint16 outputGain = 0;  // Q7.8 dB
        quint8 channelMappingFamily = 0;
        bool valid = false;
    };

    // The comment header: each comment is a name, an equals sign and a value.
    struct Tags {
        QByteArray vendor;
        QList<QByteArray> comments;
    };

    struct LogicalStream {
        int serialNumber = -1;
        Head head;
        Tags tags;
        qint64 startPosition = 0;
        qint64 position = 0;
        qint64 endPosition = 0;
        qint64 lastPagePosition = 0;
        qint64 packetNumber = -1;
        // Packets taken from the pages read but not handed out yet.
        QList<QByteArray> packets;
        bool endOfStream = false;
    };

    OggOpusFile();
    explicit OggOpusFile(const std::shared_ptr<CoreApi::FileGeneratedInterface>& file);
    virtual ~OggOpusFile();

    OggOpusFile(const OggOpusFile&) = delete;
    OggOpusFile& operator=(const OggOpusFile&) = delete;

    // Preparing a file to write; each does nothing once the file is open.
    void initOpusLogicalStream(int sampleRate, int channelCount);
    void setVendor(const QByteArray& vendor);
    void addComment(const QByteArray& name, const QByteArray& value);
    // Reaches the file with the next replaceComment while writing.
    void setOutputGain(qint16 gain);

    // 0 on success; 5 already open, 2 no file name, the file's own result when it does not
    // open, 7 when the headers cannot be read or written (the file is closed again).
    int open(CoreApi::FileOpenMode mode);
    void close();
    bool isOpen() const;
    CoreApi::FileOpenMode openMode() const;
    qint64 size() const;
    QString fileName() const;

    const Head& head() const { return stream_.head; }

    bool readPacket(QByteArray& packet);
    void writePacket(const QByteArray& packet, int samples);
    bool seek(int ms);
    int pos() const;
    bool atEnd() const;
    // Writing: the length written so far. Reading: 0 without a DURATION comment (or one that
    // is not a number), else the length of the audio the file holds, whatever the comment says.
    int getDuration() const;
    QByteArray getComment(const QByteArray& name) const;
    void replaceComment(const QByteArray& name, const QByteArray& value);

protected:
    virtual bool internalOpen();
    virtual void internalClose();

private:
    bool fetchHeaders();
    bool generateHeaders();
    bool restartReading();
    bool measureAudio();
    void clearStates();

    bool readPage(OggPage& page);
    bool readStreamPage(OggPage& page);
    void queuePackets();
    // Bytes written, or -1.
    int writePage(const OggPage& page);
    // Flushes what the stream holds onto pages and writes them; false at the first failure.
    bool flushPages(OggStreamState& state);
    bool submitPacket(OggStreamState& state, const QByteArray& data, qint64 granulePosition,
                      qint64 packetNumber, bool beginning, bool end);
    bool isOpenFor(CoreApi::FileOpenMode mode) const;

    std::shared_ptr<CoreApi::FileGeneratedInterface> file_;
    std::unique_ptr<OggSyncState> sync_;
    std::unique_ptr<OggStreamState> state_;
    QList<int> serialNumbers_;
    LogicalStream stream_;
    // Milliseconds of audio counted at opening for reading; -1 when not counted.
    int audioLength_ = -1;
};
