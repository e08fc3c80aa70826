#include "secondbrain/SecondBrainLink.h"

#include "platform/http/HttpClient.h"
#include "testing/FakeHttpServer.h"
#include "testing/TestEnv.h"

#include <gtest/gtest.h>
#include <thread>

namespace tollvane {
namespace {

using Fetch = SecondBrainLinkFetch;

// The fetch blocks its thread on the shared client, whose callbacks run on this (the main) thread.
Fetch::Outcome fetchOffMain(const QString& url)
{
    HttpClient::shared();
    std::optional<Fetch::Outcome> outcome;
    std::atomic<bool> done = false;
    std::thread worker([&] {
        outcome = Fetch::fetch(url);
        done = true;
    });
    test::waitFor([&] { return done.load(); }, test::scaledMs(20000));
    worker.join();
    return *outcome;
}

TEST(SecondBrainLinkFetchTest, FetchesOverHttpAndNamesEachFailure)
{
    test::FakeHttpServer server;
    const QByteArray limit(Fetch::bodyLimit, 'a');
    server.enqueue("GET", "/page", test::FakeHttpResponse::text(200, "<title>T</title><p>hi</p>"));
    server.enqueue("GET", "/missing", test::FakeHttpResponse::text(404, "no"));
    server.enqueue("GET", "/moved", test::FakeHttpResponse::text(302, "").withHeader("Location", "/page2"));
    server.enqueue("GET", "/page2", test::FakeHttpResponse::text(200, "second"));
    server.enqueue("GET", "/stale", test::FakeHttpResponse::text(304, ""));
    server.enqueue("GET", "/exact", test::FakeHttpResponse::text(200, limit));
    server.enqueue("GET", "/huge", test::FakeHttpResponse::text(200, limit + "b"));
    test::FakeHttpResponse streamed;
    streamed.chunks = {QByteArray(Fetch::bodyLimit / 2, 'x'), QByteArray(Fetch::bodyLimit / 2, 'x'), "overflow"};
    server.enqueue("GET", "/streamed", streamed);
    server.enqueue("GET", "/latin", test::FakeHttpResponse::text(200, "caf\xe9"));
    struct Case {
        QString url;
        QString reason; // empty: fetched
        QString html;
    } cases[] = {
        {server.baseUrl().replace(QLatin1String("http"), QLatin1String("HTTP")) + QStringLiteral("/page"), {},
            QStringLiteral("<title>T</title><p>hi</p>")},
        {server.baseUrl() + QStringLiteral("/missing"), QStringLiteral("http_404")},
        {server.baseUrl() + QStringLiteral("/moved"), {}, QStringLiteral("second")},
        {server.baseUrl() + QStringLiteral("/stale"), QStringLiteral("http_304")},
        {server.baseUrl() + QStringLiteral("/exact"), {}, QString::fromLatin1(limit)},
        {server.baseUrl() + QStringLiteral("/huge"), QStringLiteral("too_large")},
        {server.baseUrl() + QStringLiteral("/streamed"), QStringLiteral("too_large")},
        {server.baseUrl() + QStringLiteral("/latin"), {}, QStringLiteral("café")},
        {QStringLiteral("ftp://example.org/x"), QStringLiteral("unsupported_scheme")},
        {QStringLiteral("mailto:a@example.org"), QStringLiteral("unsupported_scheme")},
        {QStringLiteral("example.org/page"), QStringLiteral("unsupported_scheme")},
        {QStringLiteral("http://127.0.0.1:1/closed"), QStringLiteral("network_error")},
    };
    for (const Case& c : cases) {
        const Fetch::Outcome outcome = fetchOffMain(c.url);
        EXPECT_EQ(outcome.reason, c.reason) << qPrintable(c.url);
        if (c.reason.isEmpty()) {
            EXPECT_EQ(outcome.html, c.html) << qPrintable(c.url);
        }
    }
    const auto agent = server.requests().first().header("User-Agent");
    ASSERT_TRUE(agent);
    EXPECT_TRUE(agent->startsWith("Tollvane/1.0 (+https://"));
    EXPECT_TRUE(agent->endsWith("; second-brain link fetch)"));
}

TEST(SecondBrainLinkFetchTest, ClassifiesTheFinalResponse)
{
    Fetch::Transported offScheme;
    offScheme.response = {200, {}, QUrl(QStringLiteral("file:///etc/passwd"))};
    EXPECT_EQ(Fetch::classify(offScheme).reason, QStringLiteral("redirected_off_scheme"));
    Fetch::Transported notHttp;
    EXPECT_EQ(Fetch::classify(notHttp).reason, QStringLiteral("no_response"));
}

TEST(SecondBrainLinkExtractorTest, TakesTitleAndReadableText)
{
    struct Case {
        const char* html;
        std::optional<QString> title;
        const char* text;
    } cases[] = {
        {"<html><head><TITLE> A &amp; B </TITLE></head><body><p>One</p>\n\n<p>  two   words </p></body>", QStringLiteral("A & B"),
            "A & B\nOne\ntwo words"},
        {"<title> &nbsp; </title><p>x</p>", std::nullopt, "x"},
        {"<script>var a;</script><style>p{}</style><nav>menu</nav><header>h</header><footer>f</footer>"
         "<noscript>n</noscript><!-- hidden --><p>kept</p>",
            std::nullopt, "kept"},
        {"<p>open <script>never closed</p>", std::nullopt, "open\nnever closed"},
        {"<p>&amp;lt;tag&amp;gt;</p>", std::nullopt, "<tag>"},
    };
    for (const Case& c : cases) {
        const auto extraction = SecondBrainLinkExtractor::extract(QString::fromUtf8(c.html));
        EXPECT_EQ(extraction.title, c.title) << c.html;
        EXPECT_EQ(extraction.text, QString::fromUtf8(c.text)) << c.html;
    }
}

TEST(SecondBrainLinkFilingTest, RecognisesPendingLinksAndFilesResults)
{
    const QString pending = QStringLiteral("---\norigin_url: https://example.org/a\nlink_status:pending\n---\n\n  Saved for later \n");
    EXPECT_TRUE(SecondBrainLinkFiling::isPendingLink(pending));
    for (const char* other : {"---\norigin_url: https://x\nlink_status: fetched\n---\n", "---\nlink_status: pending\n---\n",
             "---\r\norigin_url: https://x\r\nlink_status: pending\r\n---\r\n", "no frontmatter"})
        EXPECT_FALSE(SecondBrainLinkFiling::isPendingLink(QString::fromUtf8(other))) << other;

    const QDateTime at = QDateTime::fromSecsSinceEpoch(1'780'000'000, Qt::UTC);
    EXPECT_EQ(SecondBrainLinkFiling::applyFetched(pending, QStringLiteral("Title"), QStringLiteral(" text \n"), at),
        QStringLiteral("---\norigin_url: https://example.org/a\nlink_status: fetched\nfetched_at: 2026-05-28T20:26:40Z\n---\n\n"
                       "Saved for later\n\n## Title\n\ntext"));
    EXPECT_EQ(SecondBrainLinkFiling::applyFailed(QStringLiteral("---\nlink_status: pending\n---\n"), QStringLiteral("http_404")),
        QStringLiteral("---\nlink_status: failed\nfetch_failed_reason: http_404\n---\n\n\n\n[Tollvane could not fetch this link: http_404]"));
    EXPECT_EQ(SecondBrainLinkFiling::applyFailed(QStringLiteral("plain"), QStringLiteral("x")), QStringLiteral("plain"));
    EXPECT_EQ(SecondBrainLinkFetchLog::fetched(QStringLiteral("second-brain/inbox/a.md"), 12),
        QStringLiteral("second-brain: second-brain/inbox/a.md link fetched ok (12 bytes)"));
}

} // namespace
} // namespace tollvane
