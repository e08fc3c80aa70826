#include "vault/VaultContainment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

// A vault with a plain note, links to a file and to folders elsewhere and within, at the top and deeper, a link to
// nothing, and notes in folders that are not there yet; each asked in the forms a caller may write it, through the root
// as written and through a link to it, one after the other as a plan asks a whole list.
TEST(VaultContainment, TellsWhatLiesInsideTheVaultWhateverTheFormOfThePath)
{
    QTemporaryDir base;
    const QString root = base.filePath(QStringLiteral("vault")), elsewhere = base.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/sub")) && QDir().mkpath(elsewhere + QStringLiteral("/deep")));
    const auto touch = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly);
    };
    ASSERT_TRUE(touch(root + QStringLiteral("/a.md")) && touch(root + QStringLiteral("/sub/b.md")));
    ASSERT_TRUE(touch(elsewhere + QStringLiteral("/secret.md")) && touch(elsewhere + QStringLiteral("/deep/c.md")));
    ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/secret.md"), root + QStringLiteral("/out.md")));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/sub/b.md"), root + QStringLiteral("/in.md")));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/gone.md"), root + QStringLiteral("/dangling.md")));
    ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/deep"), root + QStringLiteral("/linked")));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/sub"), root + QStringLiteral("/alias")));
    ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/deep"), root + QStringLiteral("/sub/deeplink")));
    ASSERT_TRUE(QFile::link(root, base.filePath(QStringLiteral("rootlink"))));
    const struct {
        QString path; // below the root
        bool inside;
    } cases[] = {
        {QStringLiteral("a.md"), true}, {QStringLiteral("sub/b.md"), true}, {QStringLiteral("out.md"), false},
        {QStringLiteral("in.md"), true}, {QStringLiteral("dangling.md"), false}, {QStringLiteral("linked/c.md"), false},
        {QStringLiteral("alias/b.md"), true}, {QStringLiteral("sub/deeplink/c.md"), false},
        {QStringLiteral("alias/deeplink/c.md"), false}, {QStringLiteral("alias/deeplink/new/new.md"), false},
        {QStringLiteral("new.md"), true}, {QStringLiteral("sub/new.md"), true},
        {QStringLiteral("missing/folder/new.md"), true}, {QStringLiteral("sub/../a.md"), true},
        {QStringLiteral("./sub//b.md"), true}, {QStringLiteral("../elsewhere/secret.md"), false},
        {QStringLiteral("sub/../../elsewhere/deep/c.md"), false},
        {QStringLiteral("linked/../a.md"), true}, // written, not followed: ".." leaves the link's name
    };
    for (const QString& asRoot : {root, root + u'/', base.filePath(QStringLiteral("rootlink"))})
        for (const bool manyNotes : {false, true}) {
            const VaultContainment containment(asRoot, manyNotes);
            for (int pass = 0; pass < 2; ++pass) // the second time from what the first left behind
                for (const auto& c : cases) {
                    EXPECT_EQ(containment.contains(root + u'/' + c.path), c.inside)
                        << asRoot.toStdString() << ' ' << c.path.toStdString();
                    EXPECT_EQ(containment.contains(c.path), c.inside)
                        << asRoot.toStdString() << ' ' << c.path.toStdString();
                }
        }
    EXPECT_FALSE(VaultContainment(root).contains(QString()));
    EXPECT_TRUE(VaultContainment(root).contains(root));
    EXPECT_FALSE(VaultContainment(root).contains(elsewhere + QStringLiteral("/secret.md")));
}

} // namespace
