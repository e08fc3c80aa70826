#pragma once
#include "design/ColorScheme.h"
#include "window/composer/NotePageChrome.h"

#include <QWidget>

class QLabel;

namespace tollvane {

// One row of small grey figures under the note: words, characters, backlinks, properties.
class NoteFooterCaptionView : public QWidget {
    Q_OBJECT
public:
    explicit NoteFooterCaptionView(ColorScheme scheme, QWidget* parent = nullptr);
    void setCaption(const NoteFooterCaption& caption);
    // The note's own figures are not in yet (its body is loading): words, characters and properties stay blank
    // rather than show the last note's.
    void setCaptionWhileLoading(const NoteFooterCaption& caption);
    QStringList texts() const;
    // The backlinks item, for a host that puts its own entry (with the popover) in its place.
    QLabel* backlinksLabel() const { return m_labels.at(2); }

private:
    QList<QLabel*> m_labels;
};

} // namespace tollvane
