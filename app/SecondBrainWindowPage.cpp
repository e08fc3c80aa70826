#include "app/SecondBrainWindowPage.h"

#include "connect/SecondBrainDoorService.h"
#include "design/L10n.h"
#include "graph/GraphIndexController.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "secondbrain/views/SecondBrainPageView.h"
#include "vault/VaultLocation.h"
#include "vault/browser/VaultBrowserModel.h"
#include "window/main/views/NotesBrowserView.h"
#include "window/notechrome/LibraryCopy.h"
#include "window/sidebar/views/LibraryPages.h"

#include <QFileInfo>

namespace tollvane {

namespace {

LibraryCopy::SecondBrainAge libraryAge(const SecondBrainRelativeTime::Age& age)
{
    return {LibraryCopy::SecondBrainAge::Kind(int(age.kind)), age.count};
}

} // namespace

SecondBrainWindowPage::SecondBrainWindowPage(NotesBrowserView& window, ColorScheme scheme)
    : m_window(window)
    , m_scheme(scheme)
{
}

QString SecondBrainWindowPage::title() const
{
    return L10n::string(QStringLiteral("library.nav.second_brain"), QStringLiteral("Library"), QStringLiteral("Second Brain"));
}

QWidget* SecondBrainWindowPage::createWidget(QWidget* parent)
{
    VaultBrowserModel& lib = m_window.lib();
    QPointer<NotesBrowserView> window(&m_window);
    SecondBrainPageView::Inputs in;
    in.generation = [&lib] { return lib.docsGeneration(); };
    in.docs = [&lib] { return lib.docs(); };
    in.vaultRoot = [] { return VaultLocation::root(); };
    in.lockState = [] { return vaultcrypto::VaultCryptoSession::current(); };
    in.reload = [&lib] { lib.reload(); };
    in.openNote = [window](const QString& path) {
        if (window)
            window->openNote(path, false);
    };
    in.openGraphPage = [window] {
        if (window)
            window->navigate(WindowNav::Nav::of(WindowNav::Case::graph));
    };
    in.graphs = &GraphIndexController::shared();
    const ColorScheme scheme = m_scheme;
    in.emptyState = [scheme](const QString& title, const QString& message, const QString& action,
                        std::function<void()> onAction, QWidget* parent) -> QWidget* {
        return new PageEmptyState(scheme, title, message, action, std::move(onAction), parent);
    };
    in.compiledAge = [](const SecondBrainRelativeTime::Age& age) { return LibraryCopy::secondBrainCompiledAge(libraryAge(age)); };
    in.updatedAge = [](const SecondBrainRelativeTime::Age& age) { return LibraryCopy::secondBrainUpdatedAge(libraryAge(age)); };
    in.failureReason = [](SecondBrainCompileFailure failure) {
        return LibraryCopy::secondBrainFailureReason(LibraryCopy::SecondBrainFailure(int(failure)));
    };
    in.failureDetail = [](SecondBrainCompileFailure failure) {
        return LibraryCopy::secondBrainFailureDetail(LibraryCopy::SecondBrainFailure(int(failure)));
    };
    in.backfillRunningCount = [](qint64 fed, qint64 skipped, qint64 total) {
        return LibraryCopy::wikiFeedBackfillRunningCount(fed, skipped, total);
    };
    in.copyAgentPrompt = [] {
        const auto root = VaultLocation::root();
        SecondBrainDoorService::shared().copyAgentPromptToPasteboard(root ? QFileInfo(*root).fileName() : QString());
    };
    auto* view = new SecondBrainPageView(m_scheme, std::move(in), parent);
    // A rescan republishes the notes; the page's values follow the new generation.
    // The door opens once the Second Brain exists, as its set-up here makes it.
    QObject::connect(&lib, &VaultBrowserModel::docsChanged, view, [view] {
        if (view->isVisible()) // else when it shows again
            view->refresh();
        SecondBrainDoorService::shared().startIfEnabled();
    });
    m_view = view;
    return view;
}

void SecondBrainWindowPage::willShow()
{
    if (m_view)
        m_view->refresh();
}

} // namespace tollvane
