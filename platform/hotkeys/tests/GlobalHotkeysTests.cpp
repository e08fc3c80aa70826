#include "platform/hotkeys/MemoryHotkeys.h"
#include "platform/settings/MemoryUserDefaults.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {
const KeyChord ctrlAltY {Qt::Key_Y, Qt::ControlModifier | Qt::AltModifier};
const KeyChord ctrlAltU {Qt::Key_U, Qt::ControlModifier | Qt::AltModifier};
} // namespace

TEST(KeyChord, ReadsAndWritesThePortableText)
{
    struct Case {
        const char* text;
        std::optional<KeyChord> chord;
        const char* written;
    } cases[] = {
        {"Ctrl+Alt+Y", ctrlAltY, "Ctrl+Alt+Y"},
        {"alt+ctrl+y", ctrlAltY, "Ctrl+Alt+Y"},
        {"Shift+F5", KeyChord {Qt::Key_F5, Qt::ShiftModifier}, "Shift+F5"},
        {"Meta+Space", KeyChord {Qt::Key_Space, Qt::MetaModifier}, "Meta+Space"},
        {"", std::nullopt, nullptr},
        {"Ctrl+A, Ctrl+B", std::nullopt, nullptr},
        {"Ctrl+", std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<KeyChord> read = KeyChord::fromString(QString::fromUtf8(c.text));
        EXPECT_EQ(read, c.chord);
        if (read) {
            EXPECT_EQ(read->toString(), QString::fromUtf8(c.written));
        }
    }
}

TEST(GlobalHotkeys, StoredBindingWinsOverTheDefaultAndNoneUnbinds)
{
    MemoryUserDefaults defaults;
    MemoryGlobalHotkeys keys(defaults);
    keys.declare(QStringLiteral("dictate"), ctrlAltY);
    EXPECT_EQ(keys.binding(QStringLiteral("dictate")), ctrlAltY);
    EXPECT_EQ(keys.grabbed, QList<KeyChord> {ctrlAltY});

    keys.setBinding(QStringLiteral("dictate"), ctrlAltU);
    EXPECT_EQ(defaults.string(QStringLiteral("hotkey.dictate")), QStringLiteral("Ctrl+Alt+U"));
    EXPECT_EQ(keys.grabbed, QList<KeyChord> {ctrlAltU});

    keys.setBinding(QStringLiteral("dictate"), std::nullopt);
    EXPECT_EQ(keys.binding(QStringLiteral("dictate")), std::nullopt);
    EXPECT_TRUE(keys.grabbed.isEmpty());

    // A later launch declares the same default; the stored "none" still holds.
    MemoryGlobalHotkeys relaunched(defaults);
    relaunched.declare(QStringLiteral("dictate"), ctrlAltY);
    EXPECT_TRUE(relaunched.grabbed.isEmpty());
}

TEST(GlobalHotkeys, OnePressAndOneReleasePerHoldEvenWhenModifiersGoFirst)
{
    MemoryUserDefaults defaults;
    MemoryGlobalHotkeys keys(defaults);
    keys.declare(QStringLiteral("dictate"), ctrlAltY);
    QStringList seen;
    keys.onKeyDown(QStringLiteral("dictate"), [&] { seen << QStringLiteral("down"); });
    keys.onKeyUp(QStringLiteral("dictate"), [&] { seen << QStringLiteral("up"); });

    keys.press(ctrlAltY);
    keys.press(ctrlAltY); // a repeat
    keys.press(KeyChord {Qt::Key_Y, Qt::NoModifier}); // not the chord
    keys.release(Qt::Key_Y); // Ctrl and Alt were let go before Y
    keys.release(Qt::Key_Y);
    EXPECT_EQ(seen, (QStringList {QStringLiteral("down"), QStringLiteral("up")}));
}

TEST(GlobalHotkeys, AChordTakenElsewhereOrByAnotherNameIsReported)
{
    MemoryUserDefaults defaults;
    MemoryGlobalHotkeys keys(defaults);
    keys.taken.append(ctrlAltU);
    keys.declare(QStringLiteral("quickCapture"), ctrlAltU);
    EXPECT_EQ(
        keys.failure(QStringLiteral("quickCapture")), QStringLiteral("Ctrl+Alt+U is taken by another application"));

    keys.declare(QStringLiteral("dictate"), ctrlAltY);
    keys.declare(QStringLiteral("meeting"), ctrlAltY);
    EXPECT_EQ(keys.failure(QStringLiteral("dictate")), QString());
    EXPECT_EQ(
        keys.failure(QStringLiteral("meeting")), QStringLiteral("Ctrl+Alt+Y is already the shortcut of \"dictate\""));
    EXPECT_EQ(keys.grabbed, QList<KeyChord> {ctrlAltY});

    // Rebinding the name that failed takes the new chord.
    keys.setBinding(QStringLiteral("meeting"), KeyChord {Qt::Key_M, Qt::ControlModifier | Qt::AltModifier});
    EXPECT_EQ(keys.failure(QStringLiteral("meeting")), QString());
}
