#pragma once

#include <QtGlobal>

namespace rufwerk {

// The four listening ports of the service. They are fixed: no setting changes them.
inline constexpr quint16 kMonitorPort = 4728;       // monitor feed
inline constexpr quint16 kPbxForwardPort = 5000;    // raw main-system text
inline constexpr quint16 kAcdForwardPort = 5001;    // raw ACD text
inline constexpr quint16 kBufferForwardPort = 6000; // buffered main-system text, each chunk to one client

struct ListenerPorts {
    quint16 monitor = kMonitorPort;
    quint16 pbxForward = kPbxForwardPort;
    quint16 acdForward = kAcdForwardPort;
    quint16 bufferForward = kBufferForwardPort;
};

} // namespace rufwerk
