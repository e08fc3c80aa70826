#include "dictation/bar/LocalDictationBadge.h"

#include <gtest/gtest.h>

using namespace tollvane;

TEST(LocalDictationBadge, LoopbackOnlyForWhatTheClientReachesOnThisMachine)
{
    const std::pair<const char*, bool> cases[] = {
        {"http://localhost:11434", true},
        {"http://LOCALHOST:11434", true},
        {"http://LocalHost:11434", true},
        {"http://localhost.localdomain:11434", false},
        {"http://127.0.0.1:11434", true},
        {"http://127.255.255.255:11434", true},
        {"http://127.0.0.256:11434", false},
        {"http://128.0.0.1:11434", false},
        {"http://0.0.0.0:11434", false},
        {"http://127.0.0.1.:11434", false},
        {"http://[::1]:11434", true},
        {"http://[::ffff:127.0.0.1]:11434", false},
        {"localhost:11434", false}, // no scheme: "localhost" is the scheme and there is no host
        {"", false},
        {"http://:11434", false},
        {"not a url at all", false},
    };
    for (const auto& [address, loopback] : cases)
        EXPECT_EQ(LocalDictationBadge::isLoopbackHost(QString::fromLatin1(address)), loopback) << address;
}

// The client reads leading-zero octets as octal: 0127.000.000.001 is 87.0.0.1, a machine elsewhere. Testing the
// text as written would show a remote server as on-device.
TEST(LocalDictationBadge, RefusesLeadingZeroOctetsThatTheClientReadsAsAnotherHost)
{
    EXPECT_FALSE(LocalDictationBadge::isLoopbackHost(QStringLiteral("http://0127.000.000.001:11434")));
    EXPECT_FALSE(LocalDictationBadge::isLoopbackHost(QStringLiteral("http://0177.0.0.1x:11434")));
    // Forms the client itself resolves to 127.0.0.1 do reach this machine, and are judged by that address.
    EXPECT_TRUE(LocalDictationBadge::isLoopbackHost(QStringLiteral("http://127.000.000.001:11434")));
    EXPECT_TRUE(LocalDictationBadge::isLoopbackHost(QStringLiteral("http://0x7f.0.0.1:11434")));
    EXPECT_TRUE(LocalDictationBadge::isLoopbackHost(QStringLiteral("http://127.1:11434")));
}
