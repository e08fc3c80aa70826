#include "app/ActionItemOverlays.h"

#include "meetings/session/ActionItemReviewContext.h"
#include "tasks/views/ActionItemCreateOverlay.h"
#include "tasks/views/ActionItemReviewOverlay.h"
#include "vault/browser/ActionItemsModel.h"
#include "vault/browser/VaultBrowserModel.h"
#include "vault/folders/NotebookPath.h"
#include "window/host/WindowOverlay.h"
#include "window/main/views/NotesBrowserView.h"
#include "window/notechrome/LinkedNotePicker.h"

namespace tollvane {

namespace {

class CreateOverlay : public WindowOverlay {
public:
    CreateOverlay(NotesBrowserView& window, ColorScheme scheme)
        : m_window(window)
        , m_scheme(scheme)
    {
    }
    QString id() const override { return QStringLiteral("actionItemCreate"); }
    QWidget* createWidget(QWidget* parent) override
    {
        VaultBrowserModel& lib = m_window.lib();
        ActionItemCreateOverlay::Inputs in;
        in.model = &lib.actionCreate();
        in.savesTo = QStringLiteral("Manual action items");
        in.assigneeSuggestions = [&lib] { return lib.actionItems().assigneeSuggestions(); };
        in.noteCandidates = [&lib] {
            const QTimeZone zone = QTimeZone::systemTimeZone();
            const QList<LinkedNoteCandidate> candidates = LinkedNotePicker::candidates(lib.docs(), zone);
            return ActionItemCreateOverlay::NoteMatcher(
                [candidates, zone](const QString& query, const QDateTime& today) {
                    QList<ActionItemNoteChoice> out;
                    for (const LinkedNoteCandidate& c : LinkedNotePicker::matches(query, candidates, 8))
                        out.append({c.id, c.title, LinkedNotePicker::detail(c, today, zone),
                            NotebookPath::isWithin(c.folder, QStringLiteral("meetings"))});
                    return out;
                });
        };
        in.lineCounts = [&lib] { return lib.actionItems().taskLineCounts(); };
        return new ActionItemCreateOverlay(std::move(in), m_scheme, parent);
    }

private:
    NotesBrowserView& m_window;
    ColorScheme m_scheme;
};

class ReviewOverlay : public WindowOverlay {
public:
    ReviewOverlay(NotesBrowserView& window, ColorScheme scheme)
        : m_window(window)
        , m_scheme(scheme)
    {
    }
    QString id() const override { return QStringLiteral("actionItemReview"); }
    QWidget* createWidget(QWidget* parent) override
    {
        VaultBrowserModel& lib = m_window.lib();
        ActionItemReviewOverlay::Inputs in;
        in.model = &lib.actionReview();
        in.sourceDetail = [&lib](const SourcedTask& task) -> std::optional<QString> {
            const QTimeZone zone = QTimeZone::systemTimeZone();
            for (const VaultDoc& doc : lib.docs()) {
                if (doc.path != task.sourcePath)
                    continue;
                // The picker leaves out untitled notes and those of "manual": they get no detail.
                const QList<LinkedNoteCandidate> one = LinkedNotePicker::candidates({doc}, zone);
                if (one.isEmpty())
                    return std::nullopt;
                return LinkedNotePicker::detail(one.first(), QDateTime::currentDateTime(), zone);
            }
            return std::nullopt;
        };
        in.onMarkDone = [&lib](const SourcedTask& task) { lib.completeTask(task); };
        in.onRewrite = [&lib](const SourcedTask& task, std::function<QString(const QString&)> transform) {
            lib.rewriteTask(task, std::move(transform));
        };
        in.loadQuotes
            = [](const QString& path, const QString& rawLine) { return ActionItemReviewContext::load(path, rawLine); };
        return new ActionItemReviewOverlay(std::move(in), m_scheme, parent);
    }

private:
    NotesBrowserView& m_window;
    ColorScheme m_scheme;
};

} // namespace

void ActionItemOverlays::registerAll(NotesBrowserView& window, ColorScheme scheme)
{
    window.overlayRegistry().add(std::make_unique<CreateOverlay>(window, scheme));
    window.overlayRegistry().add(std::make_unique<ReviewOverlay>(window, scheme));
}

} // namespace tollvane
