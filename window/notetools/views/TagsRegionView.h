#pragma once
#include "design/ColorScheme.h"
#include "window/notetools/TagPills.h"
#include "window/nav/WindowNav.h"

#include <QWidget>
#include <functional>

class QAbstractButton;

namespace tollvane {

class QuietFlowLayoutWidget;
class TagTokenField;
class VaultBrowserModel;

// The wrapping row of pills under the title in reading layout: folder, project, then the tag chips. A chip's
// click hands the cleaned tag to `onTagChosen` (the host puts it in the tag browser).
class TagsRegionView : public QWidget {
    Q_OBJECT
public:
    explicit TagsRegionView(QWidget* parent = nullptr);
    // Hidden when the model gives no pills.
    void setNote(const VaultDoc& doc, bool readingLayout);
    void setScheme(ColorScheme scheme);
    std::function<void(const QStringList& browsingTags)> onTagChosen;
    const QList<TagsRegionModel::Pill>& pills() const { return m_pills; }
    QList<QAbstractButton*> chips() const;

    // The tag chip action on the model: the tag browser filters on exactly this tag.
    static void showTagBrowser(VaultBrowserModel& lib, WindowNav& nav, const QString& tag);
    // The tags editor: a token field with the placeholder and the vault's vocabulary, derived now.
    static void prepareTagsEditor(TagTokenField& field, VaultBrowserModel& lib);

private:
    void rebuild();
    QList<TagsRegionModel::Pill> m_pills;
    ColorScheme m_scheme = ColorScheme::light;
    QuietFlowLayoutWidget* m_flow = nullptr;
};

} // namespace tollvane
