#include "services/OpenFileEvents.h"
#include "services/OpenFileRouting.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

QUrl file(const QString& path)
{
    return QUrl::fromLocalFile(path);
}

void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("# note\n");
}

} // namespace

TEST(OpenFileEvents, FilesOpenedBeforeAHandlerArriveInOrderWhenOneIsInstalled)
{
    OpenFileEvents::setHandle(nullptr);
    const QList<QUrl> opened {file(QStringLiteral("/a/1.md")), file(QStringLiteral("/a/2.md")),
        file(QStringLiteral("/a/3.md"))};
    for (const QUrl& url : opened)
        OpenFileEvents::received(url);
    EXPECT_EQ(OpenFileEvents::pending(), opened);

    QList<QUrl> delivered;
    OpenFileEvents::setHandle([&](const QUrl& url) { delivered << url; });
    EXPECT_EQ(delivered, opened);
    EXPECT_TRUE(OpenFileEvents::pending().isEmpty());
    OpenFileEvents::received(file(QStringLiteral("/a/4.md")));
    EXPECT_EQ(delivered.size(), 4); // straight to the handler now
    OpenFileEvents::setHandle(nullptr);
}

TEST(OpenFileRouting, RoutesNotesInsideOutsideAndThroughLinks)
{
    const QString base = test::makeTempDir();
    const QString vault = base + QStringLiteral("/Notes");
    touch(vault + QStringLiteral("/Projects/Plan.md"));
    touch(vault + QStringLiteral("/Sealed.MDLOCK"));
    touch(vault + QStringLiteral("/Draft.mdx"));
    touch(vault + QStringLiteral("/Plain.txt"));
    touch(base + QStringLiteral("/Notes Archive/Old.md"));
    ASSERT_TRUE(QFile::link(vault + QStringLiteral("/Projects"), base + QStringLiteral("/ProjectsLink")));
    ASSERT_TRUE(QFile::link(vault, base + QStringLiteral("/VaultLink")));

    using R = OpenFileRouting;
    const auto root = std::optional<QUrl>(file(vault));
    const auto linkedRoot = std::optional<QUrl>(file(base + QStringLiteral("/VaultLink")));
    const struct {
        const char* name;
        std::optional<QUrl> url;
        std::optional<QUrl> root;
        R::Verdict expected;
    } cases[] = {
        {"no file", std::nullopt, root, R::Ignore {}},
        {"note in the vault", file(vault + QStringLiteral("/Projects/Plan.md")), root,
            R::OpenInLibrary {vault + QStringLiteral("/Projects/Plan.md")}},
        {"sealed note in capitals", file(vault + QStringLiteral("/Sealed.MDLOCK")), root,
            R::OpenInLibrary {vault + QStringLiteral("/Sealed.MDLOCK")}},
        {"mdx", file(vault + QStringLiteral("/Draft.mdx")), root, R::Ignore {}},
        {"txt", file(vault + QStringLiteral("/Plain.txt")), root, R::Ignore {}},
        {"gone", file(vault + QStringLiteral("/Gone.md")), root, R::Ignore {}},
        {"no vault", file(vault + QStringLiteral("/Projects/Plan.md")), std::nullopt, R::Ignore {}},
        {"through a link into the vault", file(base + QStringLiteral("/ProjectsLink/Plan.md")), root,
            R::OpenInLibrary {vault + QStringLiteral("/Projects/Plan.md")}},
        {"real path under a linked root", file(vault + QStringLiteral("/Projects/Plan.md")), linkedRoot,
            R::OpenInLibrary {base + QStringLiteral("/VaultLink/Projects/Plan.md")}},
        {"sibling folder with the vault's name as prefix", file(base + QStringLiteral("/Notes Archive/Old.md")), root,
            R::OfferImport {file(base + QStringLiteral("/Notes Archive/Old.md"))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(R::route(c.url, c.root) == c.expected);
    }
    EXPECT_EQ(R::vaultRelativePath(file(base + QStringLiteral("/ProjectsLink/Plan.md")), root),
        QStringLiteral("Projects/Plan.md"));
    EXPECT_EQ(R::vaultRelativePath(file(base + QStringLiteral("/Notes Archive/Old.md")), root), std::nullopt);
    EXPECT_EQ(R::vaultRelativePath(file(vault + QStringLiteral("/x.md")), std::nullopt), std::nullopt);
}

TEST(OpenFileRouting, DisplayPathAbbreviatesOnlyTheHomeFolderItself)
{
    const QString home = QStringLiteral("/Users/a");
    EXPECT_EQ(OpenFileRouting::tildeAbsolutePath(file(home), home), QStringLiteral("~"));
    EXPECT_EQ(OpenFileRouting::tildeAbsolutePath(file(QStringLiteral("/Users/a/Notes/Plan.md")), home),
        QStringLiteral("~/Notes/Plan.md"));
    EXPECT_EQ(OpenFileRouting::tildeAbsolutePath(file(QStringLiteral("/Users/ab/Plan.md")), home),
        QStringLiteral("/Users/ab/Plan.md"));
}
