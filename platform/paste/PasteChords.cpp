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

SyntheticKeys::PasteChord PasteChords::chordFor(const QString& className)
{
    if (pastesPrimarySelection(className))
        return SyntheticKeys::PasteChord::shiftInsert;
    return isTerminal(className) ? SyntheticKeys::PasteChord::controlShiftV : SyntheticKeys::PasteChord::controlV;
}

} // namespace tollvane
