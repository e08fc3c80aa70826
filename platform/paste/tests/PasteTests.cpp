// The paste layer: the chord per application, the clipboard held for one paste, the virtual keyboard tools
// of Wayland sessions and what can be known of the right to type into other applications.
#include "platform/paste/ClipboardHandoff.h"
#include "platform/paste/PasteChords.h"
#include "platform/paste/SessionPasteKeys.h"
#include "testing/TestEnv.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace tollvane;

TEST(PasteChords, TerminalsGetCtrlShiftVTheXtermFamilyAndUnknownNamesShiftInsert)
{
    using Chord = SyntheticKeys::PasteChord;
    struct Case {
        const char* className;
        std::optional<Chord> known;
    };
    const std::vector<Case> cases {
        // Stock xterm, uxterm and urxvt bind no Ctrl+Shift+V: it would type ^V.
        {"XTerm", Chord::shiftInsert},
        {"UXTerm", Chord::shiftInsert},
        {"URxvt", Chord::shiftInsert},
        {"Rxvt", Chord::shiftInsert},
        {"Gnome-terminal", Chord::controlShiftV},
        {"kitty", Chord::controlShiftV},
        {" foot ", Chord::controlShiftV},
        {"Code", Chord::controlV},
        {"org.kde.kwrite", Chord::controlV},
        {"firefox", Chord::controlV},
        // foot --app-id=scratch, and names nothing knows: Shift+Insert pastes there whether field or terminal.
        {"scratch", std::nullopt},
        {"PasteTarget", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.className);
        EXPECT_EQ(PasteChords::knownChordFor(name), c.known) << c.className;
        EXPECT_EQ(PasteChords::chordFor(name), c.known.value_or(Chord::shiftInsert)) << c.className;
    }
}

TEST(ClipboardHandoff, GivesBackThePreviousContentsOnlyAfterARead)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("before"));
    ClipboardHandoff handoff;
    handoff.hold(QStringLiteral("dictated"));
    std::optional<bool> restored;
    EXPECT_EQ(clipboard->text(), QStringLiteral("dictated")) << "a read before the keys is nobody's paste";
    // The limit is far off: this part is about the read, and a starved machine may take seconds to reach it.
    handoff.restoreAfterRead(60000, [&](bool r) { restored = r; });
    QCoreApplication::processEvents();
    EXPECT_FALSE(restored) << "not read yet: the text stays";
    EXPECT_EQ(clipboard->text(), QStringLiteral("dictated")); // this read stands for the target's
    ASSERT_TRUE(test::waitFor([&] { return restored.has_value(); }));
    EXPECT_EQ(restored, true);
    EXPECT_EQ(clipboard->text(), QStringLiteral("before"));

    // The next paste comes right after the target's read, within the grace that waits for more reads of it: the first
    // gives back what it found then, and the second keeps that to give back, not the first's words.
    handoff.hold(QStringLiteral("first"));
    restored.reset();
    handoff.restoreAfterRead(60000, [&](bool r) { restored = r; });
    (void)clipboard->text(); // this read stands for the target's
    ASSERT_TRUE(test::waitFor([&] { return handoff.readCount() > 0; }));
    handoff.hold(QStringLiteral("second"));
    EXPECT_EQ(restored, true);
    restored.reset();
    handoff.restoreAfterRead(60000, [&](bool r) { restored = r; });
    EXPECT_EQ(clipboard->text(), QStringLiteral("second"));
    ASSERT_TRUE(test::waitFor([&] { return restored.has_value(); }));
    EXPECT_EQ(clipboard->text(), QStringLiteral("before"));

    // An empty clipboard before is empty again after.
    clipboard->clear();
    handoff.hold(QStringLiteral("dictated"));
    restored.reset();
    handoff.restoreAfterRead(60000, [&](bool r) { restored = r; });
    EXPECT_EQ(clipboard->text(), QStringLiteral("dictated"));
    ASSERT_TRUE(test::waitFor([&] { return restored.has_value(); }));
    EXPECT_EQ(clipboard->text(), QString());
}

TEST(ClipboardHandoff, WhatTheUserCopiedMeanwhileIsNeverOverwritten)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("before"));
    ClipboardHandoff handoff;
    handoff.hold(QStringLiteral("dictated"));
    EXPECT_EQ(clipboard->text(), QStringLiteral("dictated"));
    clipboard->setText(QStringLiteral("copied by the user"));
    std::optional<bool> restored;
    handoff.restoreAfterRead(2000, [&](bool r) { restored = r; });
    ASSERT_TRUE(test::waitFor([&] { return restored.has_value(); }));
    EXPECT_EQ(restored, false);
    handoff.leave(QStringLiteral("dictated")); // the paste says it did not go
    EXPECT_EQ(clipboard->text(), QStringLiteral("copied by the user"));

    // Nobody reads: the dictated text is left for the user.
    handoff.hold(QStringLiteral("dictated again"));
    restored.reset();
    handoff.restoreAfterRead(200, [&](bool r) { restored = r; });
    ASSERT_TRUE(test::waitFor([&] { return restored.has_value(); }));
    EXPECT_EQ(handoff.readCount(), 0);
    EXPECT_EQ(restored, false);
    EXPECT_EQ(clipboard->text(), QStringLiteral("dictated again"));
}

// A paste that did not go leaves its text for the user, after what others left since the last paste that went, until
// the user copies something else; a paste that went gives that back, not what the clipboard held before the first,
// and what is left after it starts afresh.
TEST(ClipboardHandoff, WhatPastesThatDidNotGoLeftStaysUntilTheUserCopiesSomethingElse)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("before"));
    ClipboardHandoff handoff;
    const auto paste = [&](const QString& text, bool read) {
        handoff.hold(text);
        std::optional<bool> restored;
        handoff.restoreAfterRead(read ? 60000 : 100, [&](bool r) { restored = r; });
        if (read)
            (void)clipboard->text(); // this read stands for the target's
        EXPECT_TRUE(test::waitFor([&] { return restored.has_value(); }));
        if (!restored.value_or(false))
            handoff.leave(text);
        return clipboard->text();
    };
    EXPECT_EQ(paste(QStringLiteral("First."), false), QStringLiteral("First."));
    EXPECT_EQ(paste(QStringLiteral("Second."), false), QStringLiteral("First.\nSecond."));
    EXPECT_EQ(paste(QStringLiteral("Went."), true), QStringLiteral("First.\nSecond."));
    EXPECT_EQ(paste(QStringLiteral("Went again."), true), QStringLiteral("First.\nSecond."));
    EXPECT_EQ(paste(QStringLiteral("Third."), false), QStringLiteral("Third."));
    EXPECT_EQ(paste(QStringLiteral("Again."), false), QStringLiteral("Third.\nAgain."));
    clipboard->setText(QStringLiteral("copied by the user"));
    EXPECT_EQ(paste(QStringLiteral("Fourth."), false), QStringLiteral("Fourth."));
    // Copy Last Dictation is the user's own copy.
    handoff.copy(QStringLiteral("Copied."));
    EXPECT_EQ(clipboard->text(), QStringLiteral("Copied."));
    EXPECT_EQ(paste(QStringLiteral("Fifth."), true), QStringLiteral("Copied."));
    EXPECT_EQ(paste(QStringLiteral("Sixth."), false), QStringLiteral("Sixth."));
}

TEST(SessionPasteKeys, VirtualKeyboardToolsAndWhatCanBeKnownOfTheRight)
{
    using Tool = VirtualKeyboardToolKeys::Tool;
    using Chord = SyntheticKeys::PasteChord;
    EXPECT_EQ(VirtualKeyboardToolKeys::arguments(Tool::wtype, Chord::controlV).join(' '),
        QStringLiteral("-M ctrl -k v -m ctrl"));
    EXPECT_EQ(VirtualKeyboardToolKeys::arguments(Tool::ydotool, Chord::controlShiftV).join(' '),
        QStringLiteral("key 29:1 42:1 47:1 47:0 42:0 29:0"));
    // Shift+Insert holds no Ctrl, which would make it Ctrl+Shift+Insert.
    EXPECT_EQ(VirtualKeyboardToolKeys::arguments(Tool::wtype, Chord::shiftInsert).join(' '),
        QStringLiteral("-M shift -k Insert -m shift"));
    EXPECT_EQ(VirtualKeyboardToolKeys::arguments(Tool::ydotool, Chord::shiftInsert).join(' '),
        QStringLiteral("key 42:1 110:1 110:0 42:0"));

    // A tool that is a real child process: one that works, one that fails, one that is missing.
    const QString dir = test::makeTempDir(QStringLiteral("tools"));
    auto script = [&](const QString& name, const QByteArray& body) {
        QFile file(dir + "/" + name);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\n" + body);
        file.close();
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        return file.fileName();
    };
    const QString log = dir + "/args";
    const QString good = script(QStringLiteral("wtype"), "echo \"$@\" > " + log.toUtf8() + "\n");
    const QString bad = script(QStringLiteral("ydotool"), "echo 'failed to connect socket' >&2; exit 2\n");
    std::vector<std::unique_ptr<SyntheticKeys>> ways;
    ways.push_back(std::make_unique<VirtualKeyboardToolKeys>(Tool::ydotool, bad));
    ways.push_back(std::make_unique<VirtualKeyboardToolKeys>(Tool::wtype, good));
    FirstWorkingKeys chain(std::move(ways), SessionPasteKeys::waylandNoKeysReason());
    EXPECT_EQ(chain.postPaste(Chord::controlV), std::nullopt);
    QFile args(log);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(args.readAll().trimmed(), QByteArray("-M ctrl -k v -m ctrl"));

    std::vector<std::unique_ptr<SyntheticKeys>> broken;
    broken.push_back(std::make_unique<VirtualKeyboardToolKeys>(Tool::ydotool, bad));
    FirstWorkingKeys onlyBad(std::move(broken), SessionPasteKeys::waylandNoKeysReason());
    const std::optional<QString> error = onlyBad.postPaste(Chord::controlV);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->startsWith(SessionPasteKeys::waylandNoKeysReason()));
    EXPECT_TRUE(error->contains(QStringLiteral("failed to connect socket")));
    FirstWorkingKeys none({}, SessionPasteKeys::waylandNoKeysReason());
    EXPECT_FALSE(none.isAvailable());

    // wtype on PATH where the compositor offers no virtual keyboard (mutter): never tried, never named.
    const VirtualKeyboardToolKeys blocked(Tool::wtype, good, QStringLiteral("the compositor offers no virtual keyboard"));
    EXPECT_FALSE(blocked.isAvailable());
    EXPECT_EQ(blocked.unavailableReason(), QStringLiteral("wtype cannot type here: the compositor offers no virtual keyboard"));
    std::vector<std::unique_ptr<SyntheticKeys>> onMutter;
    onMutter.push_back(
        std::make_unique<VirtualKeyboardToolKeys>(Tool::wtype, good, QStringLiteral("the compositor offers no virtual keyboard")));
    FirstWorkingKeys mutterChain(std::move(onMutter), SessionPasteKeys::waylandNoKeysReason());
    EXPECT_FALSE(mutterChain.isAvailable());
    EXPECT_EQ(PasteDelivery::of(mutterChain).kind, PasteDelivery::Kind::none);
    QFile::remove(log);
    EXPECT_TRUE(mutterChain.postPaste(Chord::controlV));
    EXPECT_FALSE(QFile::exists(log)) << "wtype was run where it cannot type";

    EXPECT_EQ(PasteAccess::probe(false, true, false).logValue(), QStringLiteral("YES"));
    EXPECT_TRUE(PasteAccess::probe(false, true, false).trusted());
    EXPECT_EQ(PasteAccess::probe(true, false, true).logValue(), QStringLiteral("unknown"));
    EXPECT_FALSE(PasteAccess::probe(true, false, true).trusted()) << "a tool being there proves nothing";
    EXPECT_EQ(PasteAccess::probe(true, false, false).logValue(), QStringLiteral("NO"));
    EXPECT_EQ(PasteAccess::probe(false, false, false).logValue(), QStringLiteral("NO"));
}
