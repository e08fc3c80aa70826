#pragma once
#include "design/ColorScheme.h"
#include "window/notechrome/NotePropertiesModel.h"
#include "window/notechrome/TagInput.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QHBoxLayout;
class QVBoxLayout;

namespace tollvane {

// The properties rail: the rows, the collaborators and the backlinks, 260 wide.
class NotePropertiesRailView : public QWidget {
    Q_OBJECT
public:
    struct Backlink {
        QString id;
        QString title;
    };
    struct Inputs {
        QList<NotePropertiesModel::Row> rows;
        QList<Backlink> backlinks;
        QList<NotePropertiesModel::Collaborator> collaborators;
        std::function<void(const QString&)> onOpenFolder;
        std::function<void(const QString&)> onOpenBacklink;
    };
    explicit NotePropertiesRailView(QWidget* parent = nullptr);
    void setInputs(Inputs inputs);
    void setScheme(ColorScheme scheme);
    // The value cell of the status row, the caller's widget: the rail shows it after the folder row, or under
    // the title when there is none; none shows no status row.
    void setStatusControl(QWidget* control);

private:
    void rebuild();
    Inputs m_in;
    ColorScheme m_scheme = ColorScheme::light;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_content = nullptr;
    QPointer<QWidget> m_statusControl;
};

// Committed tags as pills, then a field; suggestions from the vault's tags as the user types.
class TagTokenField : public QWidget {
    Q_OBJECT
public:
    static constexpr int suggestionLimit = 6;
    explicit TagTokenField(QWidget* parent = nullptr);
    void setTags(const QStringList& tags);
    void setVocabulary(const QStringList& vocabulary) { m_vocabulary = vocabulary; }
    void setScheme(ColorScheme scheme);
    const QStringList& tags() const { return m_state.tags; }
    QLineEdit* field() const { return m_field; }
    QStringList suggestions() const { return m_suggestions; }
    std::optional<int> highlight() const { return m_highlight; }
    // Below the row while the field has focus: the suggestions, or with none for a typed text the row that
    // announces what Return will create.
    QListWidget* suggestionList() const { return m_list; }
    QLabel* createRow() const { return m_createRow; }
    // The rounded box the two sit in.
    QWidget* suggestionBox() const { return m_box; }

signals:
    void tagsEdited(const QStringList& tags);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyState(const TagTokenInput::State& state, bool edited);
    void refreshSuggestions();
    void commitReturn();

    TagTokenInput::State m_state;
    QStringList m_vocabulary;
    QStringList m_suggestions;
    std::optional<int> m_highlight;
    ColorScheme m_scheme = ColorScheme::light;
    QHBoxLayout* m_pills = nullptr;
    QList<QWidget*> m_pillWidgets;
    QLineEdit* m_field = nullptr;
    QWidget* m_box = nullptr;
    QListWidget* m_list = nullptr;
    QLabel* m_createRow = nullptr;
    bool m_applying = false;
};

} // namespace tollvane
