#include "speech/StableModelStore.h"
#include "testing/QtPrinters.h"
#include "testing/TestEnv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace tollvane;
using Store = StableModelStore;

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A model pair as a shipped build lays it out.
struct ModelPair {
    QString model;
    QString tokenizer;
    explicit ModelPair(const QString& root)
        : model(root + QStringLiteral("/model"))
        , tokenizer(root + QStringLiteral("/tokenizer"))
    {
        writeFile(model + QStringLiteral("/config.json"), "{\"layers\": 12}");
        writeFile(model + QStringLiteral("/weights/encoder.bin"), QByteArray(300, 'e'));
        writeFile(tokenizer + QStringLiteral("/tokenizer.json"), "{\"vocab\": []}");
        writeFile(tokenizer + QStringLiteral("/merges.txt"), "a b\n");
    }
    Store::Fingerprint fingerprint() const
    {
        return {*Store::fingerprintFolder(model, QStringLiteral("config.json")),
            *Store::fingerprintFolder(tokenizer, QStringLiteral("tokenizer.json"))};
    }
};

} // namespace

TEST(StableModelStore, FingerprintCountsRegularFilesAndHashesOnlyTheKeyFile)
{
    const ModelPair pair(test::makeTempDir());
    writeFile(pair.model + QStringLiteral("/.DS_Store"), "hidden");
    writeFile(pair.model + QStringLiteral("/.cache/blob"), QByteArray(50, 'h'));
    const auto print = Store::fingerprintFolder(pair.model, QStringLiteral("config.json"));
    ASSERT_TRUE(print);
    EXPECT_EQ(print->fileCount, 2);
    EXPECT_EQ(print->totalBytes, 14 + 300);
    EXPECT_EQ(print->keyFileHash,
        QString::fromLatin1(QCryptographicHash::hash("{\"layers\": 12}", QCryptographicHash::Sha256).toHex()));
}

TEST(StableModelStore, FingerprintOfAnEmptyOrMissingFolderIsNothing)
{
    const QString empty = test::makeTempDir();
    EXPECT_FALSE(Store::fingerprintFolder(empty, QStringLiteral("config.json")));
    EXPECT_FALSE(Store::fingerprintFolder(empty + QStringLiteral("/absent"), QStringLiteral("config.json")));
    writeFile(empty + QStringLiteral("/weights.bin"), "w");
    const auto print = Store::fingerprintFolder(empty, QStringLiteral("config.json"));
    ASSERT_TRUE(print);
    EXPECT_TRUE(print->keyFileHash.isEmpty());
}

TEST(StableModelStore, DecidesFromBothFingerprints)
{
    const ModelPair a(test::makeTempDir());
    const auto print = a.fingerprint();
    auto otherKey = print;
    otherKey.tokenizer.keyFileHash = QString(64, QLatin1Char('0'));
    auto lostFile = print;
    lostFile.tokenizer.fileCount -= 1;
    const struct {
        std::optional<Store::Fingerprint> bundled, stable;
        Store::Action action;
    } cases[] = {
        {std::nullopt, print, Store::Action::useBundled},
        {print, std::nullopt, Store::Action::copyToStable},
        {print, print, Store::Action::useStable},
        {print, lostFile, Store::Action::copyToStable},
        {print, otherKey, Store::Action::copyToStable},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Store::decide(c.bundled, c.stable), c.action);
}

TEST(StableModelStore, CopyReplacesAStaleCopyWithAVerifiedOne)
{
    const ModelPair shipped(test::makeTempDir());
    const QString root = test::makeTempDir();
    writeFile(root + QStringLiteral("/small.en/tokenizer/tokenizer.json"), "old");
    const auto result = Store::copyAtomically(QStringLiteral("small.en"), shipped.model, shipped.tokenizer, root);
    ASSERT_TRUE(result.copied) << result.reason.toStdString();
    const Store::Fingerprint stable {
        *Store::fingerprintFolder(root + QStringLiteral("/small.en/model"), QStringLiteral("config.json")),
        *Store::fingerprintFolder(root + QStringLiteral("/small.en/tokenizer"), QStringLiteral("tokenizer.json"))};
    EXPECT_EQ(Store::decide(shipped.fingerprint(), stable), Store::Action::useStable);
    EXPECT_EQ(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList {QStringLiteral("small.en")});
}

TEST(StableModelStore, CopyOfAModelWithoutKeyFileVerifies)
{
    const QString src = test::makeTempDir();
    writeFile(src + QStringLiteral("/model/weights.bin"), "w");
    writeFile(src + QStringLiteral("/tokenizer/tokenizer.json"), "t");
    const QString root = test::makeTempDir();
    EXPECT_TRUE(Store::copyAtomically(
        QStringLiteral("m"), src + QStringLiteral("/model"), src + QStringLiteral("/tokenizer"), root)
                    .copied);
}

TEST(StableModelStore, FailedCopiesLeaveTheTargetAsItWasAndNoStaging)
{
    const QString root = test::makeTempDir();
    writeFile(root + QStringLiteral("/small.en/model/config.json"), "previous");
    const auto before
        = Store::fingerprintFolder(root + QStringLiteral("/small.en/model"), QStringLiteral("config.json"));

    {
        const ModelPair shipped(test::makeTempDir());
        const auto vanish = [&] { QDir(shipped.tokenizer).removeRecursively(); };
        const auto result
            = Store::copyAtomically(QStringLiteral("small.en"), shipped.model, shipped.tokenizer, root, vanish);
        EXPECT_FALSE(result.copied);
        EXPECT_EQ(result.reason, QStringLiteral("copy verification failed (fingerprint mismatch)"));
    }
    {
        const QString missing = test::makeTempDir() + QStringLiteral("/nothing");
        const auto result = Store::copyAtomically(QStringLiteral("small.en"), missing, missing, root);
        EXPECT_FALSE(result.copied);
        EXPECT_TRUE(result.reason.startsWith(QStringLiteral("copy failed: "))) << result.reason.toStdString();
    }
    EXPECT_EQ(
        Store::fingerprintFolder(root + QStringLiteral("/small.en/model"), QStringLiteral("config.json")), before);
    EXPECT_EQ(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList {QStringLiteral("small.en")});
}

TEST(StableModelStore, InstalledWhisperFileStaysInsideTheStore)
{
    const QString root = test::makeTempDir();
    writeFile(root + QStringLiteral("/ggml-base.en.bin"), "x");
    writeFile(root + QStringLiteral("/../ggml-outside.bin"), "x");
    EXPECT_EQ(Store::installedWhisperFile(root, QStringLiteral("base.en")), root + QStringLiteral("/ggml-base.en.bin"));
    EXPECT_FALSE(Store::installedWhisperFile(root, QStringLiteral("small.en")));
    EXPECT_FALSE(Store::installedWhisperFile(root, QStringLiteral("../ggml-outside")));
    EXPECT_FALSE(Store::installedWhisperFile(root, QStringLiteral("a/b")));
    EXPECT_TRUE(Store::defaultRoot().endsWith(QStringLiteral("/Marrowbeck/models")));
}
