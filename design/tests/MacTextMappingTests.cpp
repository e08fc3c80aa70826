#include "design/MacTextMapping.h"

#include <gtest/gtest.h>

using namespace tollvane;

TEST(MacTextMapping, EnglishTextsShowLinuxKeysAndPlaces)
{
    const std::pair<const char*, const char*> cases[] = {
        {"⌘K", "Ctrl+K"},
        {"⌥⌘Y", "Ctrl+Alt+Y"},
        {"⌘⌥M", "Ctrl+Alt+M"},
        {"⇧⌘N", "Ctrl+Shift+N"},
        {"⌥⇧⌘N", "Ctrl+Alt+Shift+N"},
        {"⌃⌘F", "Ctrl+F"},
        {"⌘↩", "Ctrl+Enter"},
        {"⌘↵ to send", "Ctrl+Enter to send"},
        {"⌘", "Ctrl"},
        {"⌥ ⇧ ⌘ N", "Alt Shift Ctrl N"},
        {"Change it anytime in Settings (⌘,).", "Change it anytime in Settings (Ctrl+,)."},
        {"Hold Right ⌥, or press ⌘⌥Y", "Hold Right Alt, or press Ctrl+Alt+Y"},
        {"Hold Right ⌥, or click to toggle", "Hold Right Alt, or click to toggle"},
        {"Hold Right Option (⌥) to talk. Release it to transcribe.",
            "Hold Right Alt to talk. Release it to transcribe."},
        {"Hold Right Option and let go to transcribe, or press ⌘⌥Y once to start",
            "Hold Right Alt and let go to transcribe, or press Ctrl+Alt+Y once to start"},
        {"Right ⌥", "Right Alt"},
        {"Show in Finder", "Show in the file manager"},
        {"Reveal in the Finder", "Reveal in the file manager"},
        {"Finder could not open it.", "The file manager could not open it."},
        {"Saved. Finder will show it.", "Saved. The file manager will show it."},
        {"Turn on iCloud Drive in System Settings.", "Turn on iCloud Drive in the system settings."},
        {"Enable it in System Settings → Privacy & Security → Microphone.",
            "Enable it in the system settings → Privacy & Security → Microphone."},
        {"Open the System Settings", "Open the system settings"},
        {"Check System Settings > Privacy & Security > Screen & System Audio Recording, and that the app played.",
            "Check the sound settings (the meeting app's output device), and that the app played."},
        {"System Preferences", "The system settings"},
        {"Use Copy last dictation from the menu bar.", "Use Copy last dictation from the tray menu."},
        {"If you turned encryption on, on another Mac, wait for sync to finish.",
            "If you turned encryption on, on another computer, wait for sync to finish."},
        {"Choose how Tollvane looks on this Mac.", "Choose how Tollvane looks on this computer."},
        {"It tidies up right on your Mac, so it never leaves your Mac.",
            "It tidies up right on your computer, so it never leaves your computer."},
        {"On this Mac", "On this computer"},
        {"Your text goes to Tollvane's servers. Your audio stays on your Mac.",
            "Your text goes to Tollvane's servers. Your audio stays on your computer."},
        {"Your audio never leaves your Mac.", "Your audio never leaves your computer."},
        {"Your Mac", "Your computer"},
        {"Deletes every locally saved dictation transcript from this Mac. New dictations keep saving.",
            "Deletes every locally saved dictation transcript from this computer. New dictations keep saving."},
        {"This Mac keeps the key.", "This computer keeps the key."},
        {"Macintosh and this Mackerel", "Macintosh and this Mackerel"},
        {"Pathfinder and Finders stay", "Pathfinder and Finders stay"},
        {"No notes yet.", "No notes yet."},
        {"", ""},
    };
    for (const auto& [mac, expected] : cases)
        EXPECT_EQ(MacTextMapping::apply(QString::fromUtf8(mac)), QString::fromUtf8(expected)) << mac;
}

TEST(MacTextMapping, TranslationsGetLinuxKeysButKeepTheirOwnWords)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Halte die rechte ⌥-Taste, öffne den Finder", "Halte die rechte Alt-Taste, öffne den Finder"},
        {"Appuyez sur ⌘⌥Y", "Appuyez sur Ctrl+Alt+Y"},
        {"Réglages (⌘,)", "Réglages (Ctrl+,)"},
    };
    for (const auto& [mac, expected] : cases)
        EXPECT_EQ(MacTextMapping::apply(QString::fromUtf8(mac), false), QString::fromUtf8(expected)) << mac;
}

TEST(MacTextMapping, KeyNamesForKeyCaps)
{
    const std::pair<const char*, const char*> cases[] = {
        {"⌘", "Ctrl"},
        {"⌃", "Ctrl"},
        {"⌥", "Alt"},
        {"⇧", "Shift"},
        {"↩", "Enter"},
        {"N", "N"},
    };
    for (const auto& [glyph, name] : cases)
        EXPECT_EQ(MacTextMapping::keyName(QString::fromUtf8(glyph)), QString::fromUtf8(name)) << glyph;
}

TEST(MacTextMapping, LinuxSideOfTheTableNamesNoMacKeyAndNoPlaceholder)
{
    // Mapped texts go on to the formatter, so a replacement must not bring in a glyph or a "%".
    for (const auto& e : MacTextMapping::table()) {
        EXPECT_FALSE(e.linuxText.contains(QLatin1Char('%'))) << e.mac.toStdString();
        EXPECT_EQ(MacTextMapping::apply(e.linuxText), e.linuxText) << e.linuxText.toStdString();
    }
}
