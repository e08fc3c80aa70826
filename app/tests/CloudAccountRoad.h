#pragma once
// The cloud roads' account: a stand-in accounts backend on loopback, the preferences that name it and the cloud
// service beside it, and the sign-in a user makes (the account button, the e-mail, Send link, the e-mailed link
// coming back through a second start). The cloud's token is the one this backend hands out.
#include "app/tests/WindowRoadDriver.h"
#include "testing/FakeHttpServer.h"
#include "testing/TestEnv.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tollvane::road {

class LoopbackAccount {
public:
    static constexpr const char* email = "ana@example.org";
    static QByteArray bearer() { return QByteArrayLiteral("Bearer at-cloud-road"); }

    using Match = std::function<bool(const Shown&)>;
    using WaitShown = std::function<std::optional<Shown>(const Match&, int timeoutMs)>;
    using OpenInRunningCopy = std::function<bool(const QStringList&)>;

    // The accounts backend at this server, and the cloud service at `cloudURL` (which may be on loopback only
    // because the backend is).
    void addPrefs(QJsonObject& prefs, const QString& cloudURL) const
    {
        prefs.insert(QStringLiteral("accountsProjectURL"), backend.baseUrl());
        prefs.insert(QStringLiteral("accountsPublishableKey"), QStringLiteral("pk-road"));
        prefs.insert(QStringLiteral("accountsWebAddress"), QStringLiteral("web.example"));
        prefs.insert(QStringLiteral("tollvaneAPIBaseURL"), cloudURL);
    }

    static Match widget(const QString& name)
    {
        return [name](const Shown& s) {
            return s.kind == QLatin1String("widget") && s.object == name && !s.rect.isEmpty();
        };
    }
    static Match sidebarSays(const QString& label)
    {
        return [label](const Shown& s) { return widget(QStringLiteral("sidebarAccount"))(s) && s.name == label; };
    }

    // Clicks `name` where it stands once it has stayed there a quarter of a second: the map's first lines of a window
    // can come before the window manager placed it (at 0,0 on a loaded machine), and a click there misses the window.
    static bool clickSettled(Desk& desk, const WaitShown& waitShown, const QString& name)
    {
        std::optional<Shown> found = waitShown(widget(name), 20000);
        for (int look = 0; found && look < 40; ++look) {
            test::waitFor([] { return false; }, 250);
            const std::optional<Shown> now = waitShown(widget(name), 0);
            if (now && now->rect == found->rect)
                break;
            found = now ? now : waitShown(widget(name), 20000);
        }
        if (found)
            desk.click(found->center());
        return found.has_value();
    }

    // Signs in as a user does; false with `why` when a step never showed.
    bool signIn(Desk& desk, const WaitShown& waitShown, const OpenInRunningCopy& openInRunningCopy, QString* why)
    {
        const auto fail = [why](const QString& what) {
            *why = what;
            return false;
        };
        const auto click = [&](const QString& name) { return clickSettled(desk, waitShown, name); };
        backend.enqueue("POST", "/auth/v1/otp", test::FakeHttpResponse::json(200, "{}"));
        backend.enqueue("POST", "/auth/v1/token",
            test::FakeHttpResponse::json(200,
                R"({"access_token":"at-cloud-road","refresh_token":"rt-cloud-road","expires_in":3600,)"
                R"("user":{"id":"0b6e0d3c-8a61-4d56-9d5f-3f6a7f0e2a11","email":"ana@example.org"}})"));
        if (!waitShown(sidebarSays(QStringLiteral("Sign in")), 30000))
            return fail(QStringLiteral("the account button never said Sign in"));
        // And again while the sheet does not show: the window may still move once after that.
        bool sheetShown = false;
        for (int attempt = 0; attempt < 3 && !sheetShown; ++attempt) {
            if (!click(QStringLiteral("sidebarAccount")))
                return fail(QStringLiteral("no account button"));
            sheetShown = waitShown(widget(QStringLiteral("accountEmail")), attempt < 2 ? 5000 : 20000).has_value();
        }
        if (!sheetShown)
            return fail(QStringLiteral("the account sheet never opened"));
        const auto focused = [](const Shown& s) {
            return widget(QStringLiteral("accountEmail"))(s) && s.has(QStringLiteral("focus"));
        };
        for (int attempt = 0; attempt < 4 && !waitShown(focused, 2500); ++attempt)
            if (!click(QStringLiteral("accountEmail")))
                return fail(QStringLiteral("no e-mail field"));
        if (!waitShown(focused, 1000))
            return fail(QStringLiteral("the e-mail field never took the keyboard"));
        desk.type(QStringLiteral("ana"));
        desk.chord('2', {Desk::kShift});
        desk.type(QStringLiteral("example.org"));
        if (!waitShown(
                [](const Shown& s) {
                    return widget(QStringLiteral("accountEmail"))(s) && s.text == QLatin1String(email);
                },
                5000))
            return fail(QStringLiteral("the e-mail field never held the address"));
        if (!click(QStringLiteral("accountSendLink")))
            return fail(QStringLiteral("no Send link"));
        if (!test::waitFor([&] { return backend.requestCount() >= 1; }, uiBudget(20000)))
            return fail(QStringLiteral("the backend was never asked for a link"));
        if (!waitShown(widget(QStringLiteral("accountFormStatus")), 20000))
            return fail(QStringLiteral("the sheet never said the link went out"));
        if (!openInRunningCopy({QStringLiteral("tollvane://auth-callback?code=road-code")}))
            return fail(QStringLiteral("the link's second start failed"));
        if (!waitShown(sidebarSays(QLatin1String(email)), 30000))
            return fail(QStringLiteral("the account button never named the user"));
        if (!closeSheet(desk, waitShown))
            return fail(QStringLiteral("the account sheet never closed"));
        return true;
    }

    // Done, again while the sheet still stands (a click during its relayout is lost).
    static bool closeSheet(Desk& desk, const WaitShown& waitShown)
    {
        for (int attempt = 0; attempt < 4; ++attempt) {
            const std::optional<Shown> done
                = waitShown(widget(QStringLiteral("accountDone")), attempt == 0 ? 20000 : 1000);
            if (!done)
                return true;
            test::waitFor([] { return false; }, 300);
            desk.click(done->center());
            if (test::waitFor([&] { return !waitShown(widget(QStringLiteral("accountDone")), 0); }, uiBudget(3000)))
                return true;
        }
        return false;
    }

    // The account sheet's Sign out; done when the account button says Sign in again.
    bool signOut(Desk& desk, const WaitShown& waitShown, QString* why)
    {
        backend.enqueue("POST", "/auth/v1/logout", test::FakeHttpResponse::json(204, ""));
        // Each click again while what it opens does not show, as at the sign-in.
        bool sheetShown = false;
        for (int attempt = 0; attempt < 3 && !sheetShown; ++attempt) {
            if (!clickSettled(desk, waitShown, QStringLiteral("sidebarAccount"))) {
                *why = QStringLiteral("not shown: sidebarAccount");
                return false;
            }
            sheetShown = waitShown(widget(QStringLiteral("accountSignOut")), attempt < 2 ? 5000 : 20000).has_value();
        }
        if (!sheetShown) {
            *why = QStringLiteral("not shown: accountSignOut");
            return false;
        }
        bool signedOut = false;
        for (int attempt = 0; attempt < 3 && !signedOut; ++attempt) {
            // Gone once a slow sign-out went through: then only the account button has yet to say so.
            if (waitShown(widget(QStringLiteral("accountSignOut")), 0))
                clickSettled(desk, waitShown, QStringLiteral("accountSignOut"));
            signedOut = waitShown(sidebarSays(QStringLiteral("Sign in")), attempt < 2 ? 5000 : 30000).has_value();
        }
        if (!signedOut) {
            *why = QStringLiteral("the account button never said Sign in again");
            return false;
        }
        if (!closeSheet(desk, waitShown)) {
            *why = QStringLiteral("the account sheet never closed");
            return false;
        }
        return true;
    }

    test::FakeHttpServer backend;
};

} // namespace tollvane::road
