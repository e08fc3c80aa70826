#include "onboarding/TalkWays.h"
#include "design/L10n.h"

namespace tollvane {

namespace {

QString copy(const char* key, const char* english, const QStringList& values = {})
{
    const QString text
        = L10n::string(QString::fromLatin1(key), QStringLiteral("Onboarding"), QString::fromUtf8(english));
    QList<L10n::Arg> args;
    for (const QString& value : values)
        args << value;
    return values.isEmpty() ? text : L10n::format(text, args);
}

} // namespace

QString TalkWays::noShortcut() const
{
    return copy("onboarding.done.step2.no_shortcut", "No shortcut: %@.", {shortcutFailure});
}

QString TalkWays::doneTitle() const
{
    if (!holdKey.isEmpty() && !shortcut.isEmpty())
        return copy("onboarding.done.step2.title_both", "Hold %@, or press %@", {holdKey, shortcut});
    if (!holdKey.isEmpty())
        return copy("onboarding.done.step2.title_hold", "Hold %@ to talk", {holdKey});
    if (!shortcut.isEmpty())
        return copy("onboarding.done.step2.title_shortcut", "Press %@ to talk", {shortcut});
    return copy("onboarding.done.step2.title_bind", "Bind a shortcut, or click the bar");
}

QString TalkWays::doneSubtitle() const
{
    const QString bind = copy("onboarding.done.step2.bind",
        "This desktop keeps keys from applications: bind %@ as a shortcut in its keyboard settings.", {bindCommand()});
    if (!holdKey.isEmpty() && !shortcut.isEmpty())
        return copy("onboarding.done.step2.subtitle_both",
            "Hold %@ and let go to transcribe, or press %@ once to start and once to stop. Prefer hold-to-talk on "
            "that shortcut too? Turn it on in Settings.",
            {holdKey, shortcut});
    if (!holdKey.isEmpty())
        return copy("onboarding.done.step2.subtitle_hold",
                   "Hold %@ and let go to transcribe. For a key that starts and stops instead, bind %@ as a "
                   "shortcut in your desktop's keyboard settings.",
                   {holdKey, bindCommand()});
    if (!shortcut.isEmpty())
        return copy("onboarding.done.step2.subtitle_shortcut",
            "Press %@ once to start and once to stop. This desktop has no hold-to-talk key.", {shortcut});
    return (shortcutFailure.isEmpty() ? bind : noShortcut()) + QLatin1Char(' ')
        + copy("onboarding.done.step2.subtitle_click", "Until then, a click on the dictation bar starts and stops.");
}

QString TalkWays::noteParagraph() const
{
    QString text;
    if (!holdKey.isEmpty())
        text = QStringLiteral("Hold %1 and speak, then let go. Tollvane transcribes it, cleans it up, and pastes it "
                              "into whatever app you were typing into.")
                   .arg(holdKey);
    else
        text = QStringLiteral("Start a dictation, speak, and stop it. Tollvane transcribes it, cleans it up, and "
                              "pastes it into whatever app you were typing into.");
    if (!shortcut.isEmpty() && holdKey.isEmpty())
        text += QStringLiteral(" Press %1 to start and stop.").arg(shortcut);
    else if (!shortcut.isEmpty())
        text += QStringLiteral(" Prefer not to hold a key down? Press %1 to start and stop instead.").arg(shortcut);
    else if (!shortcutFailure.isEmpty())
        text += QLatin1Char(' ') + noShortcut()
            + QStringLiteral(" Until then, click the dictation bar to start and stop.");
    else
        text += QStringLiteral(" This desktop keeps keys from applications: bind `%1`, `tollvane --meeting toggle` "
                               "and `tollvane --capture` as shortcuts in its keyboard settings, or click the "
                               "dictation bar to start and stop.")
                    .arg(bindCommand());
    return text + QStringLiteral(" Settings → Dictation says what works on yours.");
}

} // namespace tollvane
