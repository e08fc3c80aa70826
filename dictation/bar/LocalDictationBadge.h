#pragma once
#include <QString>

namespace tollvane {

// Whether a server address names this machine, so the bar may say the text stays on the device. Pure; any thread.
//
// The host is taken as the HTTP client will connect to it: QUrl reads IPv4 the BSD way, so "0127.000.000.001" is
// 87.0.0.1 and "127.1" is 127.0.0.1. Testing the text as written would call the first one loopback and show a
// remote server as on-device; testing the parsed host cannot.
struct LocalDictationBadge {
    static bool isLoopbackHost(const QString& address);

private:
    // Four plain decimal pieces 0 to 255 (no leading zeros, no signs), the first 127.
    static bool isIPv4LoopbackLiteral(const QString& host);
};

} // namespace tollvane
