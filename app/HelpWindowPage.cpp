#include "app/HelpWindowPage.h"

#include "design/L10n.h"
#include "platform/hotkeys/GlobalHotkeys.h"
#include "settings/help/views/HelpPageView.h"
#include "settings/views/DictationCard.h"
#include "window/main/views/NotesBrowserView.h"

namespace tollvane {

namespace {

// A global key's chord while it works: the session offers hot keys and the grab of that binding went through.
std::optional<QString> liveChord(const QString& name)
{
    GlobalHotkeys* hotkeys = DictationCardHost::shared().hotkeys ? DictationCardHost::shared().hotkeys() : nullptr;
    if (!hotkeys || !hotkeys->isBound(name))
        return std::nullopt;
    return HelpLiveBindings::hint(hotkeys->binding(name));
}

} // namespace

HelpWindowPage::HelpWindowPage(NotesBrowserView& window, ColorScheme scheme)
    : m_window(window)
    , m_scheme(scheme)
{
}

QString HelpWindowPage::title() const
{
    return L10n::string(QStringLiteral("library.help.title"), QStringLiteral("Library"), QStringLiteral("Help"));
}

QWidget* HelpWindowPage::createWidget(QWidget* parent)
{
    QPointer<NotesBrowserView> window(&m_window);
    HelpPageView::Inputs in;
    in.onSendFeedback = [window] {
        if (window)
            window->openSettingsInWindow(SettingsRoute::EntryPoint::helpFeedback);
    };
    in.onReportProblem = [window] {
        if (window)
            window->openSettingsInWindow(SettingsRoute::EntryPoint::helpReport);
    };
    in.onOpenActionItems = [window] {
        if (window)
            window->navigate(WindowNav::Nav::of(ProjectLayout::NavKind::Case::actionItems));
    };
    in.onOpenPhoneNotes = [window] {
        if (window)
            window->navigate(WindowNav::Nav::of(ProjectLayout::NavKind::Case::phoneNotes));
    };
    in.liveBindings = [] {
        return HelpShortcutCatalog::LiveBindings {
            liveChord(QStringLiteral("dictate")), liveChord(QStringLiteral("meeting")),
            liveChord(QStringLiteral("quickCapture"))};
    };
    m_view = new HelpPageView(std::move(in), m_scheme, parent);
    return m_view;
}

void HelpWindowPage::willShow()
{
    // A key re-recorded in Settings shows the next time the page comes to the front.
    if (m_view)
        m_view->rebuild();
}

} // namespace tollvane
