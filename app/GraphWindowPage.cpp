#include "app/GraphWindowPage.h"

#include "design/L10n.h"
#include "graph/GraphIndexController.h"
#include "graph/views/GraphSceneView.h"
#include "vault/VaultLocation.h"
#include "window/main/views/NotesBrowserView.h"

#include <QPointer>

namespace tollvane {

GraphWindowPage::GraphWindowPage(NotesBrowserView& window, ColorScheme scheme)
    : m_window(window)
    , m_scheme(scheme)
{
}

QString GraphWindowPage::title() const
{
    return L10n::string(QStringLiteral("library.nav.graph"), QStringLiteral("Library"), QStringLiteral("Graph"));
}

QWidget* GraphWindowPage::createWidget(QWidget* parent)
{
    GraphSceneView::Inputs inputs;
    QPointer<NotesBrowserView> window(&m_window);
    inputs.onOpenNote = [window](const QString& path) {
        if (window)
            window->openNote(path, false);
    };
    inputs.docs = [window] { return window ? window->lib().docs() : VaultDocs(); };
    inputs.vaultRoot = [] { return VaultLocation::root(); };
    return new GraphSceneView(m_scheme, GraphIndexController::shared(), std::move(inputs), parent);
}

} // namespace tollvane
