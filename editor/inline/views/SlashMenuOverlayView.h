#pragma once
#include "design/ColorScheme.h"
#include "editor/inline/SlashMenuModel.h"

#include <QStringList>
#include <QWidget>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace tollvane {

// The open slash menu: filter hint, labelled sections, the highlighted row, and the empty state. It holds no
// state: the coordinator rebuilds it from the open state and hears clicks and hovers back as signals. Content
// that differs only in its highlight moves the highlight and keeps the rows.
class SlashMenuOverlayView : public QWidget {
    Q_OBJECT
public:
    explicit SlashMenuOverlayView(QWidget* parent = nullptr);

    void setContent(const QList<SlashMenuRow::Section>& sections, qint64 highlightedIndex, const QString& query,
        std::optional<double> maxHeight);
    // Only the highlight changes: the frame and the scroll height stay.
    void setHighlightedIndex(qint64 index);
    void setScheme(ColorScheme scheme);

    const QList<SlashMenuRow::Item>& flatItems() const { return m_flat; }
    QWidget* rowWidget(qint64 flatIndex) const;
    static QString sectionTitle(SlashMenuRow::Group group);

signals:
    void rowSelected(qint64 flatIndex);
    void rowHovered(qint64 flatIndex);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void rebuild();

    QList<SlashMenuRow::Section> m_sections;
    QList<SlashMenuRow::Item> m_flat;
    qint64 m_highlighted = 0;
    QString m_query;
    std::optional<double> m_maxHeight;
    ColorScheme m_scheme = ColorScheme::light;
    QVBoxLayout* m_outer = nullptr;
    QScrollArea* m_scroll = nullptr;
    QList<QWidget*> m_rows;
    bool m_built = false;
};

// The note-link completion's list of titles.
class NoteLinkOverlayView : public QWidget {
    Q_OBJECT
public:
    explicit NoteLinkOverlayView(QWidget* parent = nullptr);
    void setContent(const QStringList& titles, qint64 highlightedIndex, std::optional<double> maxHeight);
    QWidget* rowWidget(qint64 index) const;

signals:
    void rowSelected(qint64 index);
    void rowHovered(qint64 index);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QStringList m_titles;
    qint64 m_highlighted = 0;
    std::optional<double> m_maxHeight;
    bool m_built = false;
    QVBoxLayout* m_outer = nullptr;
    QScrollArea* m_scroll = nullptr;
    QList<QWidget*> m_rows;
};

} // namespace tollvane
