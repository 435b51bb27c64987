#include <QSignalSpy>
#include <QtTest>

#include "signaltransporttestsupport.h"

namespace {

using Transport = DirectConnectionSignalTransportProtocolImpl;

QByteArray payloadOf(char side, int index) {
    return QByteArray(1, side) + QByteArray::number(index);
}

QList<QByteArray> expectedPayloads(char side, int count) {
    QList<QByteArray> out;
    for (int i = 1; i <= count; ++i) {
        out << payloadOf(side, i);
    }
    return out;
}

// One datagram of the peer: a payload with its number, or a pure acknowledgement carrying it.
struct Arrival {
    quint32 number = 0;
    bool payload = true;
};

Arrival payload(quint32 number) {
    return Arrival{number, true};
}

Arrival pureAck(quint32 number) {
    return Arrival{number, false};
}

QList<quint32> range(quint32 first, quint32 last) {
    QList<quint32> out;
    for (quint32 n = first; n <= last; ++n) {
        out << n;
    }
    return out;
}

int pureAcks(const QList<QByteArray>& sent) {
    return int(
        std::count_if(sent.begin(), sent.end(), [](const QByteArray& d) { return d.size() == 6; }));
}

// Each end sends count payloads to the other, a few each way per turn of the loop as a busy
// call sends them, until both have all of the other's or the loop gives up. A burst is what
// one end sends before the pipe carries it.
void exchangeBothWays(TransportPipe& pipe, int count, int burst = 1) {
    int nextA = 1;
    int nextB = 1;
    for (int tick = 0; tick < 100000; ++tick) {
        if (pipe.endA.received.size() == count && pipe.endB.received.size() == count) {
            return;
        }
        for (int k = 0; k < 4; ++k) {
            for (int i = 0; i < burst; ++i) {
                if (nextA <= count && pipe.a->sendSignalPacket(payloadOf('a', nextA))) {
                    ++nextA;
                }
            }
            pipe.flush();
            for (int i = 0; i < burst; ++i) {
                if (nextB <= count && pipe.b->sendSignalPacket(payloadOf('b', nextB))) {
                    ++nextB;
                }
            }
            pipe.flush();
        }
        pipe.clock->advance(10);
        pipe.flush();
    }
}

}  // namespace

Q_DECLARE_METATYPE(Arrival)

class TestSignalTransport : public QObject {
    Q_OBJECT

private slots:
    void pureAcknowledgementTakesNoNumber() {
        auto clock = std::make_shared<ManualCallTimerSource>();
        TransportEnd end;
        Transport transport(&end, clock);
        QCOMPARE(transport.objectName(), QStringLiteral("#DC TRANSPORT"));

        auto ack = transport.sendSignalPacket(QByteArray());
        QVERIFY(ack.has_value());
        QCOMPARE(*ack, 1u);
        QCOMPARE(end.sent.size(), 1);
        QCOMPARE(end.sent.last(), transportDatagram(1, 0));

        auto first = transport.sendSignalPacket("hello");
        QVERIFY(first.has_value());
        QCOMPARE(*first, 1u);
        QCOMPARE(end.sent.last(), transportDatagram(1, 0, "hello"));
    }

    void fullWindowQueuesThenRefuses() {
        auto clock = std::make_shared<ManualCallTimerSource>();
        TransportEnd end;
        Transport transport(&end, clock);
        for (quint32 i = 1; i <= 128; ++i) {
            auto number = transport.sendSignalPacket(payloadOf('a', int(i)));
            QVERIFY(number.has_value());
            QCOMPARE(*number, i);
        }
        QCOMPARE(end.sent.size(), 64);
        QVERIFY(!transport.sendSignalPacket("refused").has_value());
        // The refused payload used no number: a pure acknowledgement still carries 129.
        QCOMPARE(*transport.sendSignalPacket(QByteArray()), 129u);
        end.sent.clear();

        transport.processRcvdSignalPacket(transportDatagram(1, 10));
        QCOMPARE(end.sent.size(), 10);
        QCOMPARE(datagramNumber(end.sent.first()), quint16(65));
        QCOMPARE(end.sent.last(), transportDatagram(74, 0, payloadOf('a', 74)));

        transport.processRcvdSignalPacket(transportDatagram(1, 74));
        QCOMPARE(end.sent.size(), 64);
        QCOMPARE(end.sent.last(), transportDatagram(128, 0, payloadOf('a', 128)));
        QCOMPARE(*transport.sendSignalPacket("next"), 129u);
    }

    void receiveOrder_data() {
        QTest::addColumn<QList<quint32>>("arrivals");
        QTest::addColumn<QList<quint32>>("delivered");
        QTest::addColumn<int>("pureAcksAtOnce");

        QTest::newRow("gap filled in one pass")
            << QList<quint32>{3, 2, 1} << QList<quint32>{1, 2, 3} << 0;
        QTest::newRow("last slot of the ring kept")
            << QList<quint32>{64, 1} << QList<quint32>{1} << 0;
        QTest::newRow("past the ring dropped") << QList<quint32>{65, 1} << QList<quint32>{1} << 0;
        QTest::newRow("duplicate delivered once, answered at once")
            << QList<quint32>{1, 1, 2} << QList<quint32>{1, 2} << 1;
        QTest::newRow("old duplicate after later ones")
            << QList<quint32>{1, 2, 1} << QList<quint32>{1, 2} << 1;
    }

    void receiveOrder() {
        QFETCH(QList<quint32>, arrivals);
        QFETCH(QList<quint32>, delivered);
        QFETCH(int, pureAcksAtOnce);
        auto clock = std::make_shared<ManualCallTimerSource>();
        TransportEnd end;
        Transport transport(&end, clock);
        for (quint32 number : arrivals) {
            transport.processRcvdSignalPacket(
                transportDatagram(number, 0, "p" + QByteArray::number(number)));
        }
        QList<QByteArray> expected;
        for (quint32 number : delivered) {
            expected << "p" + QByteArray::number(number);
        }
        QCOMPARE(end.received, expected);
        // Only duplicates are answered before the event loop turns.
        QCOMPARE(end.sent.size(), pureAcksAtOnce);
        for (const QByteArray& ack : end.sent) {
            QCOMPARE(ack.size(), 6);
            QCOMPARE(datagramNumber(ack), quint16(1));
        }
        // In-order arrivals get their acknowledgement when the loop turns.
        clock->fireDue();
        QCOMPARE(end.sent.last(), transportDatagram(1, delivered.last()));
    }

    void lastSlotFilledLater() {
        auto clock = std::make_shared<ManualCallTimerSource>();
        TransportEnd end;
        Transport transport(&end, clock);
        transport.processRcvdSignalPacket(transportDatagram(64, 0, "p64"));
        for (quint32 n = 1; n <= 63; ++n) {
            transport.processRcvdSignalPacket(transportDatagram(n, 0, "p" + QByteArray::number(n)));
        }
        QCOMPARE(end.received.size(), 64);
        QCOMPARE(end.received.last(), QByteArray("p64"));
    }

    void shortDatagramsConfirmNothing_data() {
        QTest::addColumn<QByteArray>("datagram");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("two-byte probe") << QByteArray::fromHex("4801");
        QTest::newRow("five bytes") << QByteArray::fromHex("0001000000");
    }

    void shortDatagramsConfirmNothing() {
        QFETCH(QByteArray, datagram);
        auto clock = std::make_shared<ManualCallTimerSource>();
        TransportEnd end;
        Transport transport(&end, clock);
        QSignalSpy confirmed(&transport, &Transport::callbackPacketConfirmed);
        transport.sendSignalPacket("one");
        transport.processRcvdSignalPacket(datagram);
        QCOMPARE(confirmed.count(), 0);
        QVERIFY(end.received.isEmpty());

        // A header alone is a pure acknowledgement: it confirms and delivers nothing.
        transport.processRcvdSignalPacket(transportDatagram(1, 1));
        QCOMPARE(confirmed.count(), 1);
        QCOMPARE(confirmed.first().first().toUInt(), 1u);
        QVERIFY(end.received.isEmpty());
        // Confirmed: nothing is resent.
        end.sent.clear();
        clock->advance(10000);
        QVERIFY(end.sent.isEmpty());
    }

    void deadPipeDropsAfterLastResend() {
        auto clock = std::make_shared<ManualCallTimerSource>();
        TransportEnd end;
        Transport transport(&end, clock);
        QSignalSpy drop(&transport, &Transport::connectionDrop);
        QList<qint64> sendTimes;
        end.onDatagram = [&](const QByteArray&) { sendTimes << clock->currentMSecsSinceEpoch(); };
        const qint64 start = clock->currentMSecsSinceEpoch();
        transport.sendSignalPacket("lost");
        for (int i = 0; i < 1000 && drop.isEmpty() && clock->fireNext(); ++i) {
        }
        QCOMPARE(drop.count(), 1);
        QCOMPARE(sendTimes.size(), 8);
        for (int i = 1; i < sendTimes.size(); ++i) {
            QVERIFY2(sendTimes[i] - sendTimes[i - 1] >= 800,
                     qPrintable(QString::number(sendTimes[i] - sendTimes[i - 1])));
        }
        QVERIFY(clock->currentMSecsSinceEpoch() - start >= 6400);
        QVERIFY(!clock->anyActive());
        for (const QByteArray& d : end.sent) {
            QCOMPARE(d, transportDatagram(1, 0, "lost"));
        }
    }

    void lossyPipeDeliversOnceInOrder() {
        auto clock = std::make_shared<ManualCallTimerSource>();
        TransportPipe pipe(clock, {0.20, 0.05, 0.10}, 7);
        QSignalSpy dropA(pipe.a.get(), &Transport::connectionDrop);
        QSignalSpy dropB(pipe.b.get(), &Transport::connectionDrop);
        const int count = 500;
        exchangeBothWays(pipe, count);
        QCOMPARE(pipe.endB.received, expectedPayloads('a', count));
        QCOMPARE(pipe.endA.received, expectedPayloads('b', count));
        QCOMPARE(dropA.count(), 0);
        QCOMPARE(dropB.count(), 0);
        const int acks = pureAcks(pipe.endA.sent) + pureAcks(pipe.endB.sent);
        const int payloads = pipe.endA.sent.size() + pipe.endB.sent.size() - acks;
        QVERIFY2(
            acks < payloads,
            qPrintable(
                QStringLiteral("%1 pure acknowledgements, %2 payloads").arg(acks).arg(payloads)));
    }

    void realTimersByDefault() {
        TransportEnd end;
        Transport transport(&end);
        transport.processRcvdSignalPacket(transportDatagram(1, 0, "p1"));
        QCOMPARE(end.received, QList<QByteArray>{"p1"});
        QVERIFY(end.sent.isEmpty());
        // The acknowledgement leaves once the event loop turns.
        QTRY_COMPARE(end.sent.size(), 1);
        QCOMPARE(end.sent.first(), transportDatagram(1, 1));
    }

    void numbersWrapPast15Bits() {
        auto clock = std::make_shared<ManualCallTimerSource>();
        TransportPipe pipe(clock);
        quint32 highestAck = 0;
        connect(pipe.a.get(), &Transport::callbackPacketConfirmed,
                [&](uint ack) { highestAck = std::max(highestAck, quint32(ack)); });
        const int count = 33000;
        int next = 1;
        int deliveredInOrder = 0;
        bool ordered = true;
        pipe.endB.onPayload = [&](const QByteArray& payload) {
            ordered = ordered && payload == QByteArray::number(deliveredInOrder + 1);
            ++deliveredInOrder;
        };
        for (int tick = 0; tick < 10000 && deliveredInOrder < count; ++tick) {
            while (next <= count && pipe.a->sendSignalPacket(QByteArray::number(next))) {
                ++next;
            }
            pipe.flush();
            clock->advance(1);
            pipe.flush();
        }
        clock->advance(1);
        pipe.flush();
        QVERIFY(ordered);
        QCOMPARE(deliveredInOrder, count);
        QCOMPARE(highestAck, quint32(count));
    }

    // The receiver has delivered everything up to just before the 15-bit wrap when the rows'
    // datagrams arrive.
    void reorderedAcrossWrap_data() {
        QTest::addColumn<QList<Arrival>>("arrivals");
        QTest::addColumn<quint32>("lastDelivered");
        QTest::addColumn<QList<quint32>>("acksAtOnce");

        QTest::newRow("last before the wrap arrives after the first past it")
            << QList<Arrival>{payload(32766), payload(32768), payload(32767), payload(32769),
                              payload(32770)}
            << 32770u << QList<quint32>{};
        QTest::newRow("first past the wrap ahead of the last two before it")
            << QList<Arrival>{payload(32768), payload(32766), payload(32767), payload(32769)}
            << 32769u << QList<quint32>{};
        QTest::newRow("swap just past the wrap")
            << QList<Arrival>{payload(32766), payload(32767), payload(32769), payload(32768),
                              payload(32770)}
            << 32770u << QList<quint32>{};
        QTest::newRow("duplicate of the last before the wrap right after it")
            << QList<Arrival>{payload(32766), payload(32767), payload(32768), payload(32767),
                              payload(32769)}
            << 32769u << QList<quint32>{32768};
        QTest::newRow("duplicate from before the wrap well after it")
            << QList<Arrival>{payload(32766), payload(32767), payload(32768), payload(32769),
                              payload(32770), payload(32766), payload(32771)}
            << 32771u << QList<quint32>{32770};
        QTest::newRow("pure acknowledgement past the wrap ahead of the last payload before it")
            << QList<Arrival>{payload(32766), pureAck(32768), payload(32767), payload(32768),
                              payload(32769)}
            << 32769u << QList<quint32>{};
        QTest::newRow("pure acknowledgements swapped across the wrap")
            << QList<Arrival>{payload(32766), pureAck(32768), pureAck(32767),
                              payload(32767), payload(32768), payload(32769)}
            << 32769u << QList<quint32>{};
    }

    void reorderedAcrossWrap() {
        QFETCH(QList<Arrival>, arrivals);
        QFETCH(quint32, lastDelivered);
        QFETCH(QList<quint32>, acksAtOnce);
        auto clock = std::make_shared<ManualCallTimerSource>();
        TransportEnd end;
        Transport transport(&end, clock);
        const quint32 alreadyDelivered = 32765;
        for (quint32 n = 1; n <= alreadyDelivered; ++n) {
            transport.processRcvdSignalPacket(transportDatagram(n, 0, "p"));
        }
        clock->fireDue();
        QCOMPARE(end.received.size(), int(alreadyDelivered));
        end.received.clear();
        end.sent.clear();

        for (const Arrival& arrival : arrivals) {
            transport.processRcvdSignalPacket(transportDatagram(
                arrival.number, 0,
                arrival.payload ? "p" + QByteArray::number(arrival.number) : QByteArray()));
        }
        QList<QByteArray> expected;
        for (quint32 n : range(alreadyDelivered + 1, lastDelivered)) {
            expected << "p" + QByteArray::number(n);
        }
        QCOMPARE(end.received, expected);
        // Duplicates are answered at once with what had been delivered by then.
        QList<quint32> answered;
        for (const QByteArray& ack : end.sent) {
            QCOMPARE(ack.size(), 6);
            answered << datagramAck(ack);
        }
        QCOMPARE(answered, acksAtOnce);
        clock->fireDue();
        QCOMPARE(end.sent.last(), transportDatagram(1, lastDelivered));
    }

    // Both sides cross the wrap while the pipe reorders and duplicates datagrams, with
    // acknowledgements riding on payloads both ways.
    void bothWaysAcrossWrapThroughSwappingPipe() {
        auto clock = std::make_shared<ManualCallTimerSource>();
        // Every delivery swaps the two datagrams at the head of the queue.
        TransportPipe pipe(clock, {0, 0.05, 1.0}, 11);
        QSignalSpy dropA(pipe.a.get(), &Transport::connectionDrop);
        QSignalSpy dropB(pipe.b.get(), &Transport::connectionDrop);
        quint32 highestAckAtA = 0;
        quint32 highestAckAtB = 0;
        connect(pipe.a.get(), &Transport::callbackPacketConfirmed,
                [&](uint ack) { highestAckAtA = std::max(highestAckAtA, quint32(ack)); });
        connect(pipe.b.get(), &Transport::callbackPacketConfirmed,
                [&](uint ack) { highestAckAtB = std::max(highestAckAtB, quint32(ack)); });
        const int count = 33000;
        exchangeBothWays(pipe, count, 4);
        QCOMPARE(pipe.endB.received, expectedPayloads('a', count));
        QCOMPARE(pipe.endA.received, expectedPayloads('b', count));
        clock->advance(10);
        pipe.flush();
        QCOMPARE(highestAckAtA, quint32(count));
        QCOMPARE(highestAckAtB, quint32(count));
        // Everything confirmed: nothing is left to resend and no drop comes.
        const int sentA = pipe.endA.sent.size();
        const int sentB = pipe.endB.sent.size();
        clock->advance(10000);
        pipe.flush();
        QCOMPARE(pipe.endA.sent.size(), sentA);
        QCOMPARE(pipe.endB.sent.size(), sentB);
        QCOMPARE(dropA.count(), 0);
        QCOMPARE(dropB.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSignalTransport)
#include "tst_signaltransport.moc"
