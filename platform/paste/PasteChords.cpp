#include "platform/paste/PasteChords.h"

#include <QSet>

namespace tollvane {

bool PasteChords::isTerminal(const QString& className)
{
    // Compared lower-cased: the same terminal spells its class differently between versions and toolkits.
    static const QSet<QString> terminals {QStringLiteral("xterm"), QStringLiteral("uxterm"), QStringLiteral("urxvt"),
        QStringLiteral("rxvt"), QStringLiteral("gnome-terminal"), QStringLiteral("gnome-terminal-server"),
        QStringLiteral("org.gnome.terminal"), QStringLiteral("org.gnome.console"), QStringLiteral("kgx"),
        QStringLiteral("konsole"), QStringLiteral("org.kde.konsole"), QStringLiteral("xfce4-terminal"),
        QStringLiteral("mate-terminal"), QStringLiteral("lxterminal"), QStringLiteral("qterminal"),
        QStringLiteral("terminator"), QStringLiteral("tilix"), QStringLiteral("com.gexperts.tilix"),
        QStringLiteral("guake"), QStringLiteral("tilda"), QStringLiteral("alacritty"), QStringLiteral("kitty"),
        QStringLiteral("wezterm"), QStringLiteral("org.wezfurlong.wezterm"), QStringLiteral("foot"),
        QStringLiteral("st"), QStringLiteral("st-256color"), QStringLiteral("sakura"), QStringLiteral("terminology"),
        QStringLiteral("cool-retro-term"), QStringLiteral("yakuake"), QStringLiteral("io.elementary.terminal"),
        QStringLiteral("ptyxis"), QStringLiteral("blackbox")};
    return terminals.contains(className.trimmed().toLower());
}

bool PasteChords::pastesPrimarySelection(const QString& className)
{
    static const QSet<QString> family {QStringLiteral("xterm"), QStringLiteral("uxterm"), QStringLiteral("urxvt"),
        QStringLiteral("rxvt"), QStringLiteral("urxvt-unicode"), QStringLiteral("rxvt-unicode")};
    return family.contains(className.trimmed().toLower());
}

bool PasteChords::isKnownField(const QString& className)
{
    // Browsers, editors, office and mail, chat: each under its X11 class and its Wayland app id.
    static const QSet<QString> fields {QStringLiteral("firefox"), QStringLiteral("firefox-esr"),
        QStringLiteral("org.mozilla.firefox"), QStringLiteral("navigator"), QStringLiteral("chromium"),
        QStringLiteral("chromium-browser"), QStringLiteral("org.chromium.chromium"), QStringLiteral("google-chrome"),
        QStringLiteral("brave-browser"), QStringLiteral("microsoft-edge"), QStringLiteral("epiphany"),
        QStringLiteral("org.gnome.epiphany"), QStringLiteral("code"), QStringLiteral("code-oss"),
        QStringLiteral("vscodium"), QStringLiteral("codium"), QStringLiteral("gedit"), QStringLiteral("org.gnome.gedit"),
        QStringLiteral("gnome-text-editor"), QStringLiteral("org.gnome.texteditor"), QStringLiteral("kwrite"),
        QStringLiteral("org.kde.kwrite"), QStringLiteral("kate"), QStringLiteral("org.kde.kate"),
        QStringLiteral("mousepad"), QStringLiteral("org.xfce.mousepad"), QStringLiteral("pluma"), QStringLiteral("xed"),
        QStringLiteral("geany"), QStringLiteral("libreoffice"), QStringLiteral("soffice"),
        QStringLiteral("libreoffice-writer"), QStringLiteral("libreoffice-calc"), QStringLiteral("thunderbird"),
        QStringLiteral("org.mozilla.thunderbird"), QStringLiteral("evolution"), QStringLiteral("org.gnome.evolution"),
        QStringLiteral("slack"), QStringLiteral("discord"), QStringLiteral("telegramdesktop"),
        QStringLiteral("org.telegram.desktop"), QStringLiteral("signal"), QStringLiteral("obsidian"),
        QStringLiteral("zed"), QStringLiteral("dev.zed.zed"), QStringLiteral("sublime_text")};
    return fields.contains(className.trimmed().toLower());
}

std::optional<SyntheticKeys::PasteChord> PasteChords::knownChordFor(const QString& className)
{
    if (pastesPrimarySelection(className))
        return SyntheticKeys::PasteChord::shiftInsert;
    if (isTerminal(className))
        return SyntheticKeys::PasteChord::controlShiftV;
    if (isKnownField(className))
        return SyntheticKeys::PasteChord::controlV;
    return std::nullopt;
}

SyntheticKeys::PasteChord PasteChords::chordFor(const QString& className)
{
    return knownChordFor(className).value_or(SyntheticKeys::PasteChord::shiftInsert);
}

} // namespace tollvane
