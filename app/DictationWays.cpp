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

QStringList DictationWays::lines(const Facts& facts)
{
    const bool complete = !facts.shortcut.isEmpty() && !facts.pushToTalk.isEmpty() && !facts.delivery.isEmpty()
        && facts.clipboardFromBackground;
    // Said even where all is there when the hold key is AltGr: the user types with it.
    if (!facts.wayland && complete && !facts.pushToTalkOnAltGr)
        return {};
    QStringList lines;
    if (facts.shortcut.isEmpty() && !facts.shortcutFailure.isEmpty())
        lines << QStringLiteral("No shortcut: %1").arg(facts.shortcutFailure);
    else if (facts.shortcut.isEmpty())
        lines << noShortcutLine();
    else
        lines << QStringLiteral("Shortcut: %1%2")
                     .arg(facts.shortcut,
                         facts.shortcutThroughPortal ? QStringLiteral(" (through the desktop)") : QString());
    if (!facts.pushToTalk.isEmpty())
        lines << QStringLiteral("Hold to talk: %1").arg(facts.pushToTalk);
    else
        lines << QStringLiteral("No hold-to-talk on this desktop");
    if (!facts.clipboardFromBackground)
        lines << QStringLiteral("No paste on this desktop: use Copy Last Dictation in %1, then Ctrl+V")
                     .arg(SessionMenu::place());
    else if (facts.delivery.isEmpty())
        lines << QStringLiteral("No paste keys: the text stays on the clipboard, paste it with Ctrl+V");
    else if (facts.deliveryAsksFirst && facts.plasma)
        // Plasma grants the portal's keys without a question and tells the user in a notification afterwards.
        lines << QStringLiteral("Paste: Ctrl+V through %1 (Plasma allows it without asking and shows a notification)")
                     .arg(facts.delivery);
    else if (facts.deliveryAsksFirst)
        // The desktop's question would otherwise come out of nowhere at the first paste.
        lines << QStringLiteral("Paste: Ctrl+V through %1 (at the first paste the desktop asks once whether Tollvane "
                                "may press the paste keys in other applications)")
                     .arg(facts.delivery);
    else
        lines << QStringLiteral("Paste: Ctrl+V through %1").arg(facts.delivery);
    return lines;
}

DictationWays::Facts DictationWays::of(
    const GlobalHotkeys* hotkeys, const PushToTalkKey* pushToTalk, const SyntheticKeys& keys, bool wayland)
{
    Facts facts;
    facts.wayland = wayland;
    const QString dictate = QStringLiteral("dictate");
    // Only a shortcut the desktop says it bound: a portal's answer of its version binds nothing.
    if (hotkeys && hotkeys->isBound(dictate)) {
        if (const std::optional<QString> hint = MenuBarItem::meetingShortcutHint(hotkeys->binding(dictate)))
            facts.shortcut = *hint;
        facts.shortcutThroughPortal = dynamic_cast<const PortalGlobalHotkeys*>(hotkeys) != nullptr;
    } else if (hotkeys) {
        facts.shortcutFailure = hotkeys->failure(dictate);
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
    facts.plasma = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':')).contains(QLatin1String("KDE"));
    facts.clipboardFromBackground = Paster::shared().clipboard().setsFromBackground();
    return facts;
}

} // namespace tollvane
