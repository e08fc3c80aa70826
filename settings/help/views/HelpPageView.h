#pragma once
#include "design/ColorScheme.h"
#include "settings/help/HelpShortcutCatalog.h"

#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace tollvane {

// The Help page: the title, the quick links, the keyboard-shortcut and Markdown cards side by side and the "Still
// stuck?" bar. It holds no state: the links and bar buttons exist for the callbacks given, the global rows read
// the hot keys' bindings each time the page is built (willShow rebuilds it). Main thread.
class HelpPageView : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        std::optional<QUrl> docsURL;
        std::function<void()> onSendFeedback;
        std::function<void()> onReportProblem;
        std::function<void()> onOpenConnectAI;
        std::function<void()> onOpenActionItems;
        std::function<void()> onOpenPhoneNotes;
        std::optional<QString> statusText;
        // The three global hot keys' chord texts now.
        std::function<HelpShortcutCatalog::LiveBindings()> liveBindings;
        // Opens an address (the docs link); the desktop's browser unless replaced.
        std::function<void(const QUrl&)> openURL;
    };

    HelpPageView(Inputs inputs, ColorScheme scheme, QWidget* parent = nullptr);

    // The block kinds' labels, those of the slash menu.
    static const QMap<BlockInsertion::Kind, QString>& labels();
    static QColor tint(HelpShortcutCatalog::QuickLinkTint tint, ColorScheme scheme);
    // Builds the page anew from the callbacks and the bindings now.
    void rebuild();
    const QList<HelpShortcutCatalog::Section>& shownSections() const { return m_sections; }
    const QList<HelpShortcutCatalog::QuickLink>& shownLinks() const { return m_links; }
    bool showsStuckBar() const { return m_stuck; }

private:
    QWidget* quickLinks(const QList<HelpShortcutCatalog::QuickLink>& links, QWidget* parent);
    QWidget* sectionCard(const HelpShortcutCatalog::Section& section, QWidget* parent);
    QWidget* stuckBar(QWidget* parent);
    void open(const HelpShortcutCatalog::QuickLink& link);

    Inputs m_inputs;
    ColorScheme m_scheme;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_column = nullptr;
    QList<HelpShortcutCatalog::Section> m_sections;
    QList<HelpShortcutCatalog::QuickLink> m_links;
    bool m_stuck = false;
};

} // namespace tollvane
