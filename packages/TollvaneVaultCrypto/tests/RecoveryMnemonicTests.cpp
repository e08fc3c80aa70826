#include "packages/TollvaneVaultCrypto/RecoveryMnemonic.h"
#include "packages/TollvaneVaultCrypto/RecoveryWordlist.h"
#include "platform/crypto/SecureRandom.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace vaultcrypto;
using tollvane::SecureBytes;

namespace {

SecureBytes hex(const char* text)
{
    return SecureBytes(QByteArray::fromHex(text));
}

// What Debian's python3-mnemonic (the standard's reference code) says; none when it is not installed.
std::optional<QString> referenceRun(const QString& script, const QByteArray& input = {})
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script});
    if (!python.waitForStarted())
        return std::nullopt;
    python.write(input);
    python.closeWriteChannel();
    python.waitForFinished(60000);
    if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(python.readAllStandardOutput());
}

} // namespace

TEST(RecoveryMnemonic, PublishedVectorsEncodeAndDecodeBack)
{
    const struct {
        const char* entropy;
        const char* phrase;
    } vectors[] = {
        {"00000000000000000000000000000000",
            "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about"},
        {"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f", "legal winner thank year wave sausage worth useful legal winner thank yellow"},
        {"80808080808080808080808080808080",
            "letter advice cage absurd amount doctor acoustic avoid letter advice cage above"},
        {"ffffffffffffffffffffffffffffffff", "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong"},
        {"9e885d952ad362caeb4efe34a8e91bd2",
            "ozone drill grab fiber curtain grace pudding thank cruise elder eight picnic"},
        {"0000000000000000000000000000000000000000000000000000000000000000",
            "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
            "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon art"},
        {"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f",
            "legal winner thank year wave sausage worth useful legal winner thank year wave sausage worth useful legal "
            "winner thank year wave sausage worth title"},
        {"8080808080808080808080808080808080808080808080808080808080808080",
            "letter advice cage absurd amount doctor acoustic avoid letter advice cage absurd amount doctor acoustic "
            "avoid letter advice cage absurd amount doctor acoustic bless"},
        {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
            "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo vote"},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.entropy);
        const auto words = RecoveryMnemonic::encode(hex(v.entropy));
        ASSERT_TRUE(words);
        EXPECT_EQ(words.value().join(QLatin1Char(' ')), QString::fromLatin1(v.phrase));
        const auto back = RecoveryMnemonic::decode(QString::fromLatin1(v.phrase));
        ASSERT_TRUE(back);
        EXPECT_EQ(back.value().toByteArray().toHex(), QByteArray(v.entropy));
    }
}

TEST(RecoveryMnemonic, WordListAndEncodingMatchTheReferenceImplementation)
{
    const auto list = referenceRun(QStringLiteral("from mnemonic import Mnemonic\n"
                                                  "print('\\n'.join(Mnemonic('english').wordlist))"));
    if (!list)
        GTEST_SKIP() << "python3-mnemonic is not installed";
    const QStringList reference = list->split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(reference.size(), RecoveryWordlist::count);
    for (int i = 0; i < RecoveryWordlist::count; ++i)
        ASSERT_EQ(RecoveryWordlist::word(i), reference[i]) << i;

    // Random payloads of both lengths, one per line, through both encoders.
    QList<SecureBytes> payloads;
    QByteArray input;
    for (int i = 0; i < 64; ++i) {
        payloads << tollvane::SecureRandom::secretBytes(i % 2 ? 32 : 16);
        input += payloads.last().toByteArray().toHex() + '\n';
    }
    const auto phrases = referenceRun(QStringLiteral("import sys\nfrom mnemonic import Mnemonic\nm = Mnemonic('english')\n"
                                                     "for line in sys.stdin:\n"
                                                     "    print(m.to_mnemonic(bytes.fromhex(line.strip())))"),
        input);
    ASSERT_TRUE(phrases);
    const QStringList expected = phrases->split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(expected.size(), payloads.size());
    for (int i = 0; i < payloads.size(); ++i) {
        const auto words = RecoveryMnemonic::encode(payloads[i]);
        ASSERT_TRUE(words);
        EXPECT_EQ(words.value().join(QLatin1Char(' ')), expected[i]);
        const auto back = RecoveryMnemonic::decode(expected[i]);
        ASSERT_TRUE(back);
        EXPECT_EQ(back.value(), payloads[i]);
    }
}

TEST(RecoveryMnemonic, RefusesInTheOrderCountThenUnknownWordThenChecksum)
{
    using F = RecoveryMnemonic::Failure;
    const QString twelve = QStringLiteral("legal winner thank year wave sausage worth useful legal winner thank yellow");
    QStringList words = twelve.split(QLatin1Char(' '));
    const auto failureOf = [](const QStringList& w) { return RecoveryMnemonic::decode(w).error(); };

    EXPECT_EQ(failureOf(words.mid(0, 11)), F::wrongWordCount(11));
    EXPECT_EQ(failureOf(words + QStringList {QStringLiteral("zzzz")}), F::wrongWordCount(13));
    EXPECT_EQ(failureOf({}), F::wrongWordCount(0));

    QStringList capital = words;
    capital[2] = QStringLiteral("Thank");
    EXPECT_EQ(failureOf(capital), F::unknownWord(QStringLiteral("Thank")));
    EXPECT_TRUE(RecoveryMnemonic::decode(capital.join(QLatin1Char(' ')))); // the phrase form lower-cases first

    QStringList withComma = words;
    withComma[0] = QStringLiteral("legal,");
    withComma[5] = QStringLiteral("nope");
    EXPECT_EQ(failureOf(withComma), F::unknownWord(QStringLiteral("legal,")));

    QStringList badChecksum = words;
    badChecksum[11] = QStringLiteral("year"); // a list word, other low bits
    EXPECT_EQ(failureOf(badChecksum), F::checksumMismatch());

    EXPECT_EQ(RecoveryMnemonic::encode(SecureBytes(QByteArray(20, 'x'))).error(), F::unsupportedPayloadLength(20));
    EXPECT_EQ(RecoveryMnemonic::encode(SecureBytes()).error(), F::unsupportedPayloadLength(0));
}

TEST(RecoveryMnemonic, WordsAreLowerCasedAndSplitAtAnyWhiteSpace)
{
    EXPECT_EQ(RecoveryMnemonic::words(QStringLiteral("  Zoo\tLEGAL \n\n wrong\u00a0Year  ")),
        (QStringList {QStringLiteral("zoo"), QStringLiteral("legal"), QStringLiteral("wrong"), QStringLiteral("year")}));
    EXPECT_TRUE(RecoveryMnemonic::words(QStringLiteral(" \n\t ")).isEmpty());
}
