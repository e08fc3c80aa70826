#pragma once
// The vault roads' common ground: a private X server with a window manager, the application in a home of its own,
// and the few moves they make (launch on a folder, wait for a content, click, type into a field, unlock, read a
// text). A road whose cases take a parameter passes its own gtest base.
#include "app/tests/WindowRoadDriver.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace tollvane::road {

template <class Base = ::testing::Test>
class VaultRoadBase : public Base {
protected:
    void startDesk()
    {
        x = std::make_unique<test::PrivateXServer>(test::PrivateXServer::Options {.windowManager = true});
        TOLLVANE_START_PRIVATE_X(*x);
        desk = std::make_unique<Desk>(x->display());
        ASSERT_TRUE(desk->ready()) << desk->error().toStdString();
        home = test::makeTempDir(QStringLiteral("home"));
    }

    // Starts the program with these preferences and waits for nothing; `environment` adds to the program's own (a
    // session bus, a model path).
    void launchWith(const QJsonObject& prefs, const QMap<QString, QString>& environment = {})
    {
        app = std::make_unique<RoadApp>(home, x->display(), prefs);
        for (auto it = environment.cbegin(); it != environment.cend(); ++it)
            app->setEnvironmentValue(it.key(), it.value());
        logStart = app->log().size(); // the log of an earlier launch stays in front
        app->start();
    }
    // On a vault already onboarded, until `content` shows; `extraPrefs` adds to its preferences.
    void launch(const QString& folder, const char* content, const QMap<QString, QString>& environment = {},
        const QJsonObject& extraPrefs = {})
    {
        QJsonObject prefs {{"hasOnboarded", true}, {"vaultFolderPath", folder}, {"firstRunNoteWritten", true}};
        for (auto it = extraPrefs.begin(); it != extraPrefs.end(); ++it)
            prefs.insert(it.key(), it.value());
        launchWith(prefs, environment);
        ASSERT_TRUE(showing(content)) << app->dump();
        ASSERT_TRUE(test::waitFor([&] { return app->mainWindow().has_value(); }, uiBudget(10000))) << app->dump();
    }
    // What this launch wrote to the log.
    QString launchLog() const { return app->log().mid(logStart); }
    bool shows(const char* content) const
    {
        return launchLog().contains(QStringLiteral("main window: showing ") + QLatin1String(content));
    }
    bool showing(const char* content, int timeoutMs = 30000)
    {
        return test::waitFor([&] { return shows(content); }, uiBudget(timeoutMs));
    }
    bool logged(const QString& line, int timeoutMs = 30000)
    {
        return test::waitFor([&] { return launchLog().contains(line); }, uiBudget(timeoutMs));
    }
    static std::function<bool(const Shown&)> object(const QString& name)
    {
        return [name](const Shown& s) {
            return s.kind == QLatin1String("widget") && s.object == name && !s.rect.isEmpty();
        };
    }
    static std::function<bool(const Shown&)> enabledObject(const QString& name)
    {
        return [name](const Shown& s) { return object(name)(s) && !s.has(QStringLiteral("disabled")); };
    }
    void clickOn(const std::function<bool(const Shown&)>& match, const char* what)
    {
        const std::optional<Shown> found = app->waitSettled(match, 20000);
        ASSERT_TRUE(found) << "not shown: " << what << "\n" << app->dump();
        desk->click(found->center());
    }
    bool hasFocus(const QString& objectName)
    {
        return app->map().first([&](const Shown& s) { return object(objectName)(s) && s.has("focus"); }).has_value();
    }
    // Clicks into the widget until it has the keyboard, then types.
    void typeInto(const QString& objectName, const QString& text)
    {
        for (int attempt = 0; attempt < 4 && !hasFocus(objectName); ++attempt) {
            clickOn(object(objectName), qPrintable(objectName));
            test::waitFor([&] { return hasFocus(objectName); }, uiBudget(2500));
        }
        ASSERT_TRUE(hasFocus(objectName)) << app->dump();
        desk->type(text);
    }
    // Replaces a line field's text with `text` and waits until the field holds it (a masked field by its length):
    // a key a busy machine dropped is typed again, as a user who looks at the field would.
    void fillField(const QString& objectName, const QString& text)
    {
        const auto holds = [&] {
            const auto field = app->map().first(object(objectName));
            return field && (field->text == text || field->text == QString(text.size(), QChar(0x2022)));
        };
        for (int attempt = 0; attempt < 3; ++attempt) {
            typeInto(objectName, {});
            desk->chord('a', {Desk::kControl});
            desk->type(text);
            if (test::waitFor(holds, uiBudget(3000)))
                return;
        }
        ADD_FAILURE() << objectName.toStdString() << " never held what was typed\n" << app->dump();
    }
    // The password on the unlock card, Return, until the notes show (a wrong password empties the field: typed
    // again). Also after a relock, when the log already holds an earlier unlock.
    void unlockWith(const QString& password)
    {
        const qsizetype from = app->log().size();
        const auto opened
            = [&] { return app->log().mid(from).contains(QStringLiteral("main window: showing browser")); };
        ASSERT_TRUE(app->waitShown(object(QStringLiteral("vaultPassword")), 30000)) << app->dump();
        for (int attempt = 0; attempt < 3 && !opened(); ++attempt) {
            fillField(QStringLiteral("vaultPassword"), password);
            desk->chord(Desk::kReturn);
            test::waitFor(opened, uiBudget(30000));
        }
        ASSERT_TRUE(opened()) << "the password never opened the vault\n" << app->dump();
    }
    // Settings as a user opens them (Ctrl+,), then the rail's row of the section.
    void openSettingsSection(const QString& title)
    {
        desk->chord(',', {Desk::kControl});
        const auto paneTitle = [title](const Shown& s) {
            return s.object == QLatin1String("settingsPaneTitle") && s.text == title;
        };
        if (app->waitShown(paneTitle, 3000))
            return;
        clickOn([title](const Shown& s) { return s.kind == QLatin1String("item") && s.text == title; },
            qPrintable(title));
        ASSERT_TRUE(app->waitShown(paneTitle)) << app->dump();
    }
    // The wheel over the settings column until what `match` finds lies inside its viewport.
    bool bringIntoView(const std::function<bool(const Shown&)>& match)
    {
        for (int turn = 0; turn < 40; ++turn) {
            const std::optional<Shown> target = app->waitSettled(match);
            const auto viewport = app->map().first([](const Shown& s) {
                return s.object == QLatin1String("qt_scrollarea_viewport") && s.rect.width() > 400;
            });
            if (!target || !viewport)
                return false;
            if (viewport->rect.contains(target->rect.topLeft()) && viewport->rect.contains(target->rect.bottomRight()))
                return true;
            desk->scroll(viewport->center(), target->rect.bottom() > viewport->rect.bottom());
            test::waitFor([] { return false; }, 150);
        }
        return false;
    }
    std::optional<Shown> waitText(const QString& text, int timeoutMs = 20000)
    {
        return app->waitShown(
            [&](const Shown& s) { return s.kind == QLatin1String("widget") && s.text.contains(text); }, timeoutMs);
    }
    // The whole log names none of the secrets: no password, no word of the phrase.
    void expectLogKeepsSecrets(const QStringList& passwords, const QStringList& phrase)
    {
        const QString log = app->log();
        for (const QString& password : passwords)
            EXPECT_FALSE(log.contains(password)) << password.toStdString();
        for (const QString& word : phrase)
            EXPECT_FALSE(log.contains(
                QRegularExpression(QStringLiteral("\\b%1\\b").arg(word), QRegularExpression::CaseInsensitiveOption)))
                << word.toStdString();
    }

    std::unique_ptr<test::PrivateXServer> x;
    std::unique_ptr<Desk> desk;
    std::unique_ptr<RoadApp> app;
    QString home;
    qsizetype logStart = 0;
};

using VaultRoadFixture = VaultRoadBase<>;

} // namespace tollvane::road
