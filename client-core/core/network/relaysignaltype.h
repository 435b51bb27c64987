#pragma once

#include <QtGlobal>

// Frame types of the TCP signal channel to a call relay. Frames are [qint16 type][qint16 length]
// [payload], big-endian; all but Login, and the group relay's ForceTcp and outgoing
// EncapsulatedData, travel enciphered.
enum class RelaySignalType : qint16 {
    Login = 0x0801,
    ForceTcp = 0x0802,
    EncapsulatedData = 0x0803,
    UdpKeyReceived = 0x0804,
    TcpKeyReceived = 0x0805,
    KeepAlive = 0x0815,
    StopRinging = 0x0913,
    ReadyForCall = 0x4006,
    Bye = 0x4011,
    Reconnect = 0x4012,
    Established = 0x4013,
    OwnHosts = 0x4014,
    DirectCallHosts = 0x4015,
    LoginResult = qint16(0x8801),
    ForceTcpResult = qint16(0x8802),
};
