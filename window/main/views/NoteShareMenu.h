#pragma once
#include "design/ColorScheme.h"
#include "window/mainmodel/ShareNote.h"

#include <QObject>

class QToolButton;
class QWidget;

namespace tollvane {

class NoteExportRunner;
class VaultBrowserModel;
struct VaultDoc;

// The top row's Share menu for the selected note: each format saved to a chosen file or opened with the desktop's
// application. A share that cannot be made goes out as a notice. Main thread.
class NoteShareMenu : public QObject {
    Q_OBJECT
public:
    NoteShareMenu(ColorScheme scheme, VaultBrowserModel& model, NoteExportRunner& exporter, QWidget* dialogParent);

    // Gives `button` the menu of formats.
    void attach(QToolButton* button);
    // Straight to `saveTo` (no copy anywhere else); empty: opened from a private staging copy.
    void share(const VaultDoc& doc, ShareNote::Format format, const QString& saveTo);

signals:
    void notice(const QString& text);

private:
    void choose(ShareNote::Format format);

    ColorScheme m_scheme;
    VaultBrowserModel& m_model;
    NoteExportRunner& m_export;
    QWidget* m_dialogParent;
};

} // namespace tollvane
