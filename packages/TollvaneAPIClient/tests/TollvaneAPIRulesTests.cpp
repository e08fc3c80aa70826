#include "packages/TollvaneAPIClient/TollvaneAPIConfig.h"
#include "packages/TollvaneAPIClient/TollvaneAPIDecision.h"
#include "packages/TollvaneAPIClient/TollvaneAPIRequest.h"

#include <QUrl>
#include <gtest/gtest.h>

using namespace apiclient;
using Decision = TollvaneAPIDecision;
using Failure = TollvaneAPIFailure;

TEST(TollvaneAPIDecision, StatusAloneDecidesWhatHappensNext)
{
    struct Case {
        int status;
        std::optional<QString> code;
        int attempt;
        Decision expected;
    };
    const QList<Case> cases = {
        {200, std::nullopt, 1, Decision::use()},
        {200, QStringLiteral("rate_limited"), 1, Decision::use()},
        {400, std::nullopt, 1, Decision::fail(Failure::invalidRequest)},
        {415, std::nullopt, 2, Decision::fail(Failure::invalidRequest)},
        {401, std::nullopt, 1, Decision::retryAfterRefresh()},
        {401, std::nullopt, 2, Decision::fail(Failure::needsSignIn)},
        {401, std::nullopt, 7, Decision::fail(Failure::needsSignIn)},
        {403, QStringLiteral("busy"), 1, Decision::fail(Failure::unreachable)},
        {429, std::nullopt, 1, Decision::fail(Failure::busy)},
        {429, QStringLiteral("whatever"), 1, Decision::fail(Failure::busy)},
        {0, std::nullopt, 1, Decision::fail(Failure::unreachable)},
        {201, std::nullopt, 1, Decision::fail(Failure::unreachable)},
        {204, std::nullopt, 1, Decision::fail(Failure::unreachable)},
        {302, std::nullopt, 1, Decision::fail(Failure::unreachable)},
        {500, std::nullopt, 1, Decision::fail(Failure::unreachable)},
        {503, std::nullopt, 1, Decision::fail(Failure::unreachable)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decision::decide(c.status, c.code, c.attempt), c.expected) << c.status << " attempt " << c.attempt;

    using Effect = Decision::HealthEffect;
    EXPECT_EQ(Decision::healthEffect(std::nullopt), Effect::healthy);
    EXPECT_EQ(Decision::healthEffect(Failure::needsSignIn), Effect::needsSignIn);
    EXPECT_EQ(Decision::healthEffect(Failure::busy), Effect::quiet);
    EXPECT_EQ(Decision::healthEffect(Failure::invalidRequest), Effect::quiet);
    EXPECT_EQ(Decision::healthEffect(Failure::unreachable), Effect::unreachable);
}

TEST(TollvaneAPIConfig, AcceptsOnlyTheServiceHostsOverHttpsOrLoopbackWhenAllowed)
{
    using D = TollvaneAPIConfig::OverrideDecision;
    const QString api = TollvaneAPIConfig::subdomainAllowedHosts.first();
    const QString defaultHost = QUrl(TollvaneAPIConfig::defaultBaseURL).host();
    struct Case {
        QString override;
        bool allowLoopback;
        D expected;
    };
    const QList<Case> cases = {
        {"", false, D::useDefault()},
        {"   \n", true, D::useDefault()},
        {"not a url at all", false, D::rejected("")},
        {"https://", false, D::rejected("")},
        {"https:///v1", false, D::rejected("")},
        {"localhost:8080", true, D::rejected("")},
        {"http://" + defaultHost, false, D::rejected(defaultHost)},
        {"https://user@" + api, false, D::rejected(api)},
        {"https://user:pw@" + api + "/x", false, D::rejected(api)},
        {"HTTPS://" + api.toUpper() + "/v2", false, D::accepted("HTTPS://" + api.toUpper() + "/v2")},
        {"https://evil" + api, false, D::rejected("evil" + api)},
        {"https://eu." + api, false, D::accepted("https://eu." + api)},
        {"https://a.b." + api + ":8443", false, D::accepted("https://a.b." + api + ":8443")},
        {"https://" + api + ".", false, D::rejected(api + ".")},
        {"https://Example.COM", false, D::rejected("Example.COM")},
        {"http://localhost:8080", false, D::rejected("localhost")},
        {"http://localhost:8080", true, D::accepted("http://localhost:8080")},
        {"https://127.0.0.1", true, D::accepted("https://127.0.0.1")},
        {"http://[::1]:9000/", true, D::accepted("http://[::1]:9000/")},
        {"ftp://127.0.0.1", true, D::rejected("127.0.0.1")},
        {"ftp://127.0.0.1", false, D::rejected("127.0.0.1")},
        {"  https://" + defaultHost + "/  \n", false, D::accepted("https://" + defaultHost + "/")},
    };
    for (const Case& c : cases) {
        const D decision = TollvaneAPIConfig::overrideDecision(c.override, c.allowLoopback);
        EXPECT_EQ(decision, c.expected) << c.override.toStdString() << " -> " << int(decision.kind) << " "
                                        << decision.value.toStdString();
    }
    EXPECT_EQ(TollvaneAPIConfig::baseURL("", false), TollvaneAPIConfig::defaultBaseURL);
    EXPECT_EQ(TollvaneAPIConfig::baseURL("https://evil.example", false), TollvaneAPIConfig::defaultBaseURL);
    EXPECT_EQ(TollvaneAPIConfig::baseURL("https://eu." + api, false), "https://eu." + api);
    EXPECT_TRUE(TollvaneAPIConfig::allowedHosts.contains(defaultHost));
    EXPECT_FALSE(TollvaneAPIConfig::isAllowedHost("." + api));
    EXPECT_FALSE(TollvaneAPIConfig::isAllowedHost("eu.." + api));
    EXPECT_FALSE(TollvaneAPIConfig::isAllowedHost(""));
}

TEST(TollvaneAPIConfig, ALoopbackOverrideHoldsOnlyWithALoopbackAccountsBackend)
{
    const struct {
        const char* override;
        const char* accounts;
        const char* used;
    } cases[] {
        {"http://127.0.0.1:4100", "http://127.0.0.1:4000", "http://127.0.0.1:4100"},
        {" http://localhost:4100/ ", "http://[::1]:4000", "http://localhost:4100/"},
        {"http://127.0.0.1:4100", "https://accounts.example", ""},
        {"http://127.0.0.1:4100", "", ""},
        {"https://cloud.example", "http://127.0.0.1:4000", ""},
        {"ftp://127.0.0.1:4100", "http://127.0.0.1:4000", ""},
        {"http://user@127.0.0.1:4100", "http://127.0.0.1:4000", ""},
        {"", "http://127.0.0.1:4000", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TollvaneAPIConfig::loopbackOverride(QString::fromLatin1(c.override), QString::fromLatin1(c.accounts)),
            QString::fromLatin1(c.used))
            << c.override << " with " << c.accounts;
}

TEST(TollvaneAPIConfig, TheTokenTravelsOnlyOverHttpsOrToThisMachine)
{
    EXPECT_TRUE(TollvaneAPIConfig::acceptsBearerToken(QUrl("https://cloud.example/v1")));
    EXPECT_TRUE(TollvaneAPIConfig::acceptsBearerToken(QUrl("http://127.0.0.1:4000/v1")));
    EXPECT_TRUE(TollvaneAPIConfig::acceptsBearerToken(QUrl("http://[::1]:4000/v1")));
    EXPECT_FALSE(TollvaneAPIConfig::acceptsBearerToken(QUrl("http://cloud.example/v1")));
    EXPECT_FALSE(TollvaneAPIConfig::acceptsBearerToken(QUrl("ws://127.0.0.1/v1")));
    EXPECT_FALSE(TollvaneAPIConfig::acceptsBearerToken(QUrl("v1/process")));
}

TEST(TollvaneAPIRequest, EndpointKeepsThePathAndDropsTrailingSlashes)
{
    const QString expected = QStringLiteral("https://api.example.com/v1/process");
    for (const QString& base : {QStringLiteral("https://api.example.com"), QStringLiteral("https://api.example.com/"),
             QStringLiteral("  https://api.example.com///\n")})
        EXPECT_EQ(TollvaneAPIRequest::endpoint(base)->toString(), expected) << base.toStdString();
    EXPECT_EQ(TollvaneAPIRequest::endpoint("https://api.example.com/stage/")->toString(),
        "https://api.example.com/stage/v1/process");
    EXPECT_FALSE(TollvaneAPIRequest::endpoint("").has_value());
    EXPECT_FALSE(TollvaneAPIRequest::endpoint("/").has_value());
    EXPECT_FALSE(TollvaneAPIRequest::endpoint("///").has_value());
}

TEST(TollvaneAPIRequest, MakesThePostWithItsHeadersInOrder)
{
    const auto request = TollvaneAPIRequest::make(
        QUrl("https://x.example/v1/process"), " tok ", "{}", TollvaneAPIRequest::clientHeader("linux", "2.3.1"), 15);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.timeout, 15);
    EXPECT_EQ(request.body, "{}");
    EXPECT_EQ(request.headers,
        (tollvane::HttpHeaders {{"Content-Type", "application/json"}, {"Accept", "application/json"},
            {"Authorization", "Bearer  tok "}, {"X-Tollvane-Client", "linux/2.3.1"}}));
}

TEST(TollvaneAPIRequest, PreflightCountsUtf8BytesAndRefusesBlankText)
{
    EXPECT_FALSE(TollvaneAPIRequest::preflightFailure(QString(16000, 'a')).has_value());
    EXPECT_EQ(TollvaneAPIRequest::preflightFailure(QString(16001, 'a')), Failure::invalidRequest);
    EXPECT_FALSE(TollvaneAPIRequest::preflightFailure(QString(8000, QChar(0xE9))).has_value());
    EXPECT_EQ(TollvaneAPIRequest::preflightFailure(QString(8001, QChar(0xE9))), Failure::invalidRequest);
    EXPECT_EQ(TollvaneAPIRequest::preflightFailure(" \n\t "), Failure::invalidRequest);
    EXPECT_EQ(TollvaneAPIRequest::preflightFailure(""), Failure::invalidRequest);
    // Spaces count, and the text with them passes untouched.
    EXPECT_EQ(TollvaneAPIRequest::preflightFailure(" " + QString(15999, 'a')), std::nullopt);
    EXPECT_EQ(TollvaneAPIRequest::preflightFailure("  " + QString(15999, 'a')), Failure::invalidRequest);
}

TEST(TollvaneAPIRequest, GlossaryIsTrimmedFilteredAndCapped)
{
    QStringList glossary {"  a  ", "", QString(201, 'b')};
    QStringList shortItems;
    for (int i = 0; i < 150; ++i)
        shortItems.append(QStringLiteral("w%1").arg(i));
    glossary += shortItems;
    const QStringList sanitized = TollvaneAPIRequest::sanitizedGlossary(glossary);
    ASSERT_EQ(sanitized.size(), 100);
    EXPECT_EQ(sanitized.first(), "a");
    EXPECT_EQ(sanitized.mid(1), shortItems.mid(0, 99));
    EXPECT_EQ(TollvaneAPIRequest::sanitizedGlossary({QString(200, 'c'), "x", "x"}),
        (QStringList {QString(200, 'c'), "x", "x"}));
}

TEST(TollvaneAPIRequest, DictationBodyIsCompactWithSortedKeys)
{
    EXPECT_EQ(TollvaneAPIRequest::body("  hello \"world\"/é\n", {" Acme ", "", "Zed"}),
        QByteArray(
            R"({"glossary":["Acme","Zed"],"style":"neutral","task":"dictation","text":"  hello \"world\"/é\n"})"));
    EXPECT_EQ(TollvaneAPIRequest::body("hi", {"  ", ""}),
        QByteArray(R"({"style":"neutral","task":"dictation","text":"hi"})"));
    EXPECT_EQ(TollvaneAPIRequest::body("hi", {}), QByteArray(R"({"style":"neutral","task":"dictation","text":"hi"})"));
    // A lone surrogate has no UTF-8 form: the encoding fails and leaves nothing to send.
    EXPECT_TRUE(TollvaneAPIRequest::body(QString(QChar(0xD800)) + "x", {}).isEmpty());
}

TEST(TollvaneAPIResponse, ReadsOnlyNonEmptyStringMembersOfAnObject)
{
    struct Case {
        QByteArray body;
        std::optional<QString> output;
        std::optional<QString> error;
    };
    const QList<Case> cases = {
        {R"({"output":"Clean text."})", "Clean text.", std::nullopt},
        {R"({"output":" x ","error":"bad_input","model":"m"})", " x ", "bad_input"},
        {R"({"output":""})", std::nullopt, std::nullopt},
        {R"({"output":42,"error":7})", std::nullopt, std::nullopt},
        {R"({"error":""})", std::nullopt, std::nullopt},
        {R"(["output","x"])", std::nullopt, std::nullopt},
        {"not json", std::nullopt, std::nullopt},
        {R"({"output":"x"} trailing)", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TollvaneAPIResponse::output(c.body), c.output) << c.body.toStdString();
        EXPECT_EQ(TollvaneAPIResponse::errorCode(c.body), c.error) << c.body.toStdString();
    }
}

TEST(TollvaneAPIResponse, SanitizesErrorCodesForRecords)
{
    const auto s = [](std::optional<QString> code) { return TollvaneAPIResponse::sanitizedErrorCode(code); };
    EXPECT_EQ(s(QStringLiteral("rate_limited_2")), QStringLiteral("rate_limited_2"));
    EXPECT_EQ(s(QStringLiteral("Rate")), QStringLiteral("?"));
    EXPECT_EQ(s(QStringLiteral("bad-input")), QStringLiteral("?"));
    EXPECT_EQ(s(QString()), std::nullopt);
    EXPECT_EQ(s(std::nullopt), std::nullopt);
    EXPECT_EQ(s(QString(41, 'a')), QStringLiteral("?"));
    EXPECT_EQ(s(QString(40, 'a')), QString(40, 'a'));
}

TEST(TollvaneAPIOutputGuard, AllowsGrowthByRatioOrSlackWhicheverIsLarger)
{
    const auto words = [](int n) {
        QStringList list;
        for (int i = 0; i < n; ++i)
            list.append(QStringLiteral("w"));
        return list.join(' ');
    };
    struct Case {
        int raw;
        int allowed;
    };
    for (const Case c : {Case {2, 5}, Case {10, 15}, Case {11, 16}, Case {0, 3}}) {
        EXPECT_EQ(TollvaneAPIOutputGuard::accept(words(c.allowed), words(c.raw)), words(c.allowed)) << c.raw;
        EXPECT_FALSE(TollvaneAPIOutputGuard::accept(words(c.allowed + 1), words(c.raw)).has_value()) << c.raw;
    }
    EXPECT_EQ(TollvaneAPIOutputGuard::accept("  one\ntwo  \n", "a b"), QStringLiteral("one\ntwo"));
    EXPECT_FALSE(TollvaneAPIOutputGuard::accept(" \n\t", "a b").has_value());
}
