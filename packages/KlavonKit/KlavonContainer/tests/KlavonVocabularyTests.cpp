#include "packages/KlavonKit/KlavonContainer/KlavonVocabulary.h"
#include "packages/KlavonKit/KlavonContainer/tests/KlavonFixtures.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace klavon;
namespace fx = klavon::fixtures;

namespace {

QStringList pieces(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("\u2581p%1").arg(i);
    return list;
}

class BundledVocabulary : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = tollvane::test::makeTempDir(QStringLiteral("bundle"));
        KlavonVocabulary::setBundleDirectory(m_dir);
    }
    void TearDown() override { KlavonVocabulary::setBundleDirectory({}); }
    QString path() const { return QDir(m_dir).filePath("klavon2-vocab.json"); }
    QString m_dir;
};

const KlavonFailure kNotAnArray
    = KlavonModelError::vocabularyUnavailable(QStringLiteral("klavon2-vocab.json is not an array of 8192 strings"));

} // namespace

TEST_F(BundledVocabulary, LoadsExactly8192Strings)
{
    ASSERT_TRUE(fx::writeVocabulary(path(), pieces(8192)));
    const auto vocabulary = KlavonVocabulary::loadBundled();
    ASSERT_TRUE(vocabulary) << vocabulary.error().description().toStdString();
    EXPECT_EQ(vocabulary.value().pieces().size(), 8192);
    EXPECT_EQ(vocabulary.value().pieces()[8191], QStringLiteral("\u2581p8191"));
}

TEST_F(BundledVocabulary, AbsentResourceIsReportedAsSuch)
{
    EXPECT_EQ(KlavonVocabulary::loadBundled().error(),
        KlavonFailure(KlavonModelError::vocabularyUnavailable(
            QStringLiteral("klavon2-vocab.json is not in the KlavonMLX bundle"))));
    KlavonVocabulary::setBundleDirectory({});
    EXPECT_TRUE(KlavonVocabulary::bundleDirectory().endsWith(QStringLiteral("/KlavonMLX")));
}

TEST_F(BundledVocabulary, RefusesEverythingButAnArrayOf8192Strings)
{
    QStringList withNumber = pieces(8192);
    const QByteArray array = QJsonDocument(QJsonArray::fromStringList(withNumber)).toJson(QJsonDocument::Compact);
    const QByteArray cases[] = {
        QJsonDocument(QJsonArray::fromStringList(pieces(8191))).toJson(QJsonDocument::Compact),
        QJsonDocument(QJsonArray::fromStringList(pieces(8193))).toJson(QJsonDocument::Compact),
        array.left(array.size() - 1) + ",3]",
        "[null" + array.mid(array.indexOf(',')),
        "{\"pieces\":[]}",
    };
    for (const QByteArray& bytes : cases) {
        ASSERT_TRUE(fx::writeFile(path(), bytes));
        EXPECT_EQ(KlavonVocabulary::loadBundled().error(), kNotAnArray) << bytes.left(40).constData();
    }
}

TEST_F(BundledVocabulary, ParserErrorsPassThrough)
{
    for (const QByteArray& bytes : {QByteArray("true"), QByteArray("[\"a\","), QByteArray()}) {
        ASSERT_TRUE(fx::writeFile(path(), bytes));
        const auto result = KlavonVocabulary::loadBundled();
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().is<JsonParseError>())
            << bytes.constData() << result.error().description().toStdString();
    }
}

TEST_F(BundledVocabulary, TheCountFollowsTheModelsSize)
{
    ASSERT_TRUE(fx::writeVocabulary(path(), pieces(16)));
    EXPECT_TRUE(KlavonVocabulary::loadBundled(16));
    EXPECT_EQ(KlavonVocabulary::loadBundled(17).error(),
        KlavonFailure(KlavonModelError::vocabularyUnavailable(
            QStringLiteral("klavon2-vocab.json is not an array of 17 strings"))));
}

TEST(KlavonVocabulary, SpecialPieces)
{
    const KlavonVocabulary v({QStringLiteral("<|endoftext|>"), QStringLiteral("<unk>"), QStringLiteral("<pad>"),
        QStringLiteral("<|>"), QStringLiteral("<s>"), QStringLiteral("\u2581<unk>"), QStringLiteral("<UNK>"),
        QStringLiteral("\u2581hello")});
    const bool expected[] = {true, true, true, true, false, false, false, false};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(v.isSpecial(i), expected[i]) << v.pieces()[i].toStdString();
    EXPECT_FALSE(v.isSpecial(-1));
    EXPECT_FALSE(v.isSpecial(8));
    EXPECT_FALSE(v.isSpecial(8192));
}

TEST(KlavonModelError, ListsCompareEntryByEntry)
{
    EXPECT_EQ(KlavonModelError::missingTensors({"a", "b"}), KlavonModelError::missingTensors({"a", "b"}));
    EXPECT_NE(KlavonModelError::missingTensors({"a", "b"}), KlavonModelError::missingTensors({"b", "a"}));
    EXPECT_NE(KlavonModelError::missingTensors({"a"}), KlavonModelError::unexpectedTensors({"a"}));
}
