#include "editor/textview/MarkdownDropOverlay.h"

#include "diagnostics/MarrowbeckLog.h"

#include <QFileInfo>

namespace tollvane {

const QSet<QString>& MarkdownDragClassification::markdownExtensions()
{
    static const QSet<QString> extensions {QStringLiteral("md"), QStringLiteral("markdown")};
    return extensions;
}

MarkdownDragClassification::Route MarkdownDragClassification::route(const QList<QUrl>& urls)
{
    if (urls.isEmpty())
        return Route::passthrough;
    for (const QUrl& url : urls)
        if (!markdownExtensions().contains(QFileInfo(url.path()).suffix().toLower()))
            return Route::passthrough;
    return Route::markdownImport;
}

QString MarkdownDropOverlayState::rawValue(Source source)
{
    return source == Source::window ? QStringLiteral("window") : QStringLiteral("editor");
}

MarkdownDropOverlayModel::MarkdownDropOverlayModel(QObject* parent)
    : QObject(parent)
    , draggedURLs([] { return QList<QUrl> {}; })
    , log([](const QString& line) { MarrowbeckLog::write(line); })
{
}

bool MarkdownDropOverlayModel::classifiesAsMarkdownImport() const
{
    if (!m_state.sources.isEmpty())
        return true;
    return MarkdownDragClassification::route(draggedURLs ? draggedURLs() : QList<QUrl> {})
        == MarkdownDragClassification::Route::markdownImport;
}

void MarkdownDropOverlayModel::dragTargetingChanged(MarkdownDropOverlayState::Source source, bool isTargeted)
{
    if (!isTargeted) {
        dragStateChanged(source, std::nullopt);
        return;
    }
    const QList<QUrl> urls = draggedURLs ? draggedURLs() : QList<QUrl> {};
    const bool import = MarkdownDragClassification::route(urls) == MarkdownDragClassification::Route::markdownImport;
    if (log)
        log(MarkdownDropOverlayState::rawValue(source) + QStringLiteral(" drag targeting: ") + QString::number(urls.size())
            + QStringLiteral(" url(s), route=") + (import ? QStringLiteral("markdownImport") : QStringLiteral("passthrough")));
    dragStateChanged(source, urls);
}

void MarkdownDropOverlayModel::dragStateChanged(
    MarkdownDropOverlayState::Source source, const std::optional<QList<QUrl>>& urls)
{
    MarkdownDropOverlayState next = m_state;
    if (!urls)
        next.sources.remove(source);
    else if (MarkdownDragClassification::route(*urls) == MarkdownDragClassification::Route::markdownImport)
        next.sources.insert(source);
    publish(next);
}

void MarkdownDropOverlayModel::dropCompleted()
{
    if (!m_state.sources.isEmpty())
        publish({});
}

void MarkdownDropOverlayModel::publish(const MarkdownDropOverlayState& state)
{
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged(m_state);
}

} // namespace tollvane
