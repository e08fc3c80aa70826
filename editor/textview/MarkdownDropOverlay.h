#pragma once
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace tollvane {

// Whether dragged files are a Markdown import: every one ends in "md" or "markdown", in any letter case.
struct MarkdownDragClassification {
    enum class Route { markdownImport, passthrough };
    static const QSet<QString>& markdownExtensions();
    static Route route(const QList<QUrl>& urls);
};

struct MarkdownDropOverlayState {
    enum class Source { window, editor };
    QSet<Source> sources;
    bool operator==(const MarkdownDropOverlayState&) const = default;
    static QString rawValue(Source source);
};

// One per main window: the places over which a Markdown import drag is targeted. The window and the note page
// show their import overlay while the state holds a source.
class MarkdownDropOverlayModel : public QObject {
    Q_OBJECT
public:
    explicit MarkdownDropOverlayModel(QObject* parent = nullptr);
    const MarkdownDropOverlayState& state() const { return m_state; }
    // The file URLs of the drag in flight; none by default (the window hands in its drag's).
    std::function<QList<QUrl>()> draggedURLs;
    // One line per targeting change; the application log by default.
    std::function<void(const QString&)> log;

    bool classifiesAsMarkdownImport() const;
    void dragTargetingChanged(MarkdownDropOverlayState::Source source, bool isTargeted);
    void dragStateChanged(MarkdownDropOverlayState::Source source, const std::optional<QList<QUrl>>& urls);
    void dropCompleted();

Q_SIGNALS:
    void stateChanged(const MarkdownDropOverlayState& state);

private:
    void publish(const MarkdownDropOverlayState& state);
    MarkdownDropOverlayState m_state;
};

} // namespace tollvane
