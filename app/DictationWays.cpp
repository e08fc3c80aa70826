#include "app/DictationWays.h"

#include "app/DictationCommand.h"
#include "app/MenuBarItem.h"
#include "dictation/delivery/Paster.h"
#include "platform/hotkeys/EvdevPushToTalkKey.h"
#include "platform/hotkeys/PortalHotkeys.h"
#include "platform/hotkeys/PushToTalkKey.h"
#include "platform/hotkeys/SessionMenu.h"
#include "platform/hotkeys/X11Hotkeys.h"
#include "platform/paste/ClipboardHandoff.h"
#include "platform/paste/SessionPasteKeys.h"

namespace tollvane {

QString DictationWays::noShortcutLine()
{
    return QStringLiteral("No shortcut: bind “%1” in your desktop's keyboard settings")
        .arg(DictationCommandLine::bindableCommand());
}

namespace {

QString keptLine(const QString& title, const QString& kept, const QString& asked)
{
    return QStringLiteral("%1: %2 (the desktop kept it; %3 was not taken)").arg(title, kept, asked);
}

bool wellBound(const DictationWays::Facts::Shortcut& shortcut)
{
    return shortcut.asked.isEmpty() && shortcut.failure.isEmpty();
}

// What the desktop holds for a shortcut, or why it holds none.
DictationWays::Facts::Shortcut shortcutOf(const GlobalHotkeys& hotkeys, const QString& name)
{
    DictationWays::Facts::Shortcut shortcut;
    const std::optional<KeyChord> kept = hotkeys.keptChord(name);
    if (hotkeys.isBound(name) || kept) {
        shortcut.live = MenuBarItem::meetingShortcutHint(kept ? kept : hotkeys.binding(name)).value_or(QString());
        if (kept)
            shortcut.asked = MenuBarItem::meetingShortcutHint(hotkeys.binding(name)).value_or(QString());
    } else {
        shortcut.failure = hotkeys.failure(name);
    }
    return shortcut;
}

} // namespace

QStringList DictationWays::lines(const Facts& facts)
{
    const bool complete = !facts.shortcut.isEmpty() && facts.shortcutAsked.isEmpty() && !facts.pushToTalk.isEmpty()
        && !facts.delivery.isEmpty() && facts.clipboardFromBackground && wellBound(facts.quickCapture)
        && wellBound(facts.meeting);
    // Said even where all is there when the hold key is AltGr: the user types with it.
    if (!facts.wayland && complete && !facts.pushToTalkOnAltGr)
        return {};
    QStringList lines;
    if (!facts.shortcutAsked.isEmpty())
        lines << keptLine(QStringLiteral("Dictation"), facts.shortcut, facts.shortcutAsked);
    else if (facts.shortcut.isEmpty() && !facts.shortcutFailure.isEmpty())
        lines << QStringLiteral("No shortcut: %1").arg(facts.shortcutFailure);
    else if (facts.shortcut.isEmpty())
        lines << noShortcutLine();
    else
        lines << QStringLiteral("Shortcut: %1%2")
                     .arg(facts.shortcut,
                         facts.shortcutThroughPortal ? QStringLiteral(" (through the desktop)") : QString());
    // The other shortcuts only where one is not what Settings asked for (a chord refused there, Ctrl+Q).
    const std::pair<QString, const Facts::Shortcut*> others[]
        = {{QStringLiteral("Quick capture"), &facts.quickCapture}, {QStringLiteral("Meeting"), &facts.meeting}};
    for (const auto& [title, shortcut] : others) {
        if (!shortcut->asked.isEmpty())
            lines << keptLine(title, shortcut->live, shortcut->asked);
        else if (!shortcut->failure.isEmpty())
            lines << QStringLiteral("No %1 shortcut: %2").arg(title.toLower(), shortcut->failure);
    }
    if (!facts.pushToTalk.isEmpty())
        lines << QStringLiteral("Hold to talk: %1").arg(facts.pushToTalk);
    else
        lines << QStringLiteral("No hold-to-talk on this desktop");
    // The keys each window is sent: terminals read Ctrl+V as a control character, the xterm family pastes with
    // Shift+Insert. What a window the desktop does not name gets is each desktop's own: Shift+Insert with the text on
    // the selection too where the desktop names every window (X11, sway), nothing on Plasma, and on GNOME, where only
    // the accessibility bus and Xwayland tell the window, nothing unless they name the one the dictation began in.
    const QString keys = QStringLiteral("Paste: Ctrl+V through %1, Ctrl+Shift+V in terminals, ").arg(facts.delivery)
        + (facts.gnome        ? QStringLiteral("Shift+Insert in xterm, none in a window GNOME does not name")
               : facts.plasma ? QStringLiteral("Shift+Insert in xterm, none in a window Plasma does not name")
                              : QStringLiteral("Shift+Insert in xterm or an unknown window"));
    if (!facts.clipboardFromBackground)
        lines << QStringLiteral("No paste on this desktop: use Copy Last Dictation in %1, then Ctrl+V")
                     .arg(SessionMenu::place());
    else if (facts.delivery.isEmpty())
        lines << QStringLiteral("No paste keys: the text stays on the clipboard, paste it with Ctrl+V");
    else if (facts.deliveryAsksFirst && facts.plasma)
        // Plasma grants the portal's keys without a question and tells the user in a notification afterwards.
        lines << keys + QStringLiteral(" (Plasma allows it without asking and shows a notification)");
    else if (facts.deliveryAsksFirst)
        // The desktop's question would otherwise come out of nowhere at the first paste; GNOME's portal keeps the
        // answer only while Tollvane runs.
        lines << keys
                + QStringLiteral(" (at the first paste after each start of Tollvane the desktop asks whether it may "
                                 "press the paste keys in other applications)");
    else
        lines << keys;
    return lines;
}

DictationWays::Facts DictationWays::of(
    const GlobalHotkeys* hotkeys, const PushToTalkKey* pushToTalk, const SyntheticKeys& keys, bool wayland)
{
    Facts facts;
    facts.wayland = wayland;
    const QString dictate = QStringLiteral("dictate");
    // Only a shortcut the desktop says it bound, or the key it kept in its place: a portal's answer of its version
    // binds nothing.
    if (hotkeys) {
        const Facts::Shortcut dictation = shortcutOf(*hotkeys, dictate);
        facts.shortcut = dictation.live;
        facts.shortcutAsked = dictation.asked;
        facts.shortcutFailure = dictation.failure;
        facts.shortcutThroughPortal = !facts.shortcut.isEmpty() && dynamic_cast<const PortalGlobalHotkeys*>(hotkeys);
        facts.quickCapture = shortcutOf(*hotkeys, QStringLiteral("quickCapture"));
        facts.meeting = shortcutOf(*hotkeys, QStringLiteral("meeting"));
    }
    if (pushToTalk && pushToTalk->isAvailable()) {
        const bool evdev = dynamic_cast<const EvdevPushToTalkKey*>(pushToTalk) != nullptr;
        if ((facts.pushToTalkOnAltGr = pushToTalk->talksOnAltGr()))
            // Each AltGr character is a press of the key: only a hold with no other key talks.
            facts.pushToTalk = QStringLiteral("AltGr held alone for a moment (this layout has no right Alt; pick "
                                              "another key for the shortcut below if you type with AltGr)");
        else if (evdev)
            facts.pushToTalk = QStringLiteral("Right Alt (read from the keyboard device)");
        else
            facts.pushToTalk = QStringLiteral("Right Alt");
    }
    const PasteDelivery delivery = PasteDelivery::of(keys);
    facts.delivery = delivery.name;
    facts.deliveryAsksFirst = delivery.kind == PasteDelivery::Kind::remoteDesktopPortal;
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'));
    facts.plasma = desktops.contains(QLatin1String("KDE"));
    facts.gnome = desktops.contains(QLatin1String("GNOME"));
    facts.sway = desktops.contains(QLatin1String("sway"), Qt::CaseInsensitive);
    facts.clipboardFromBackground = Paster::shared().clipboard().setsFromBackground();
    return facts;
}

} // namespace tollvane
