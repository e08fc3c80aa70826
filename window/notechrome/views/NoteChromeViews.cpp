#include "window/notechrome/views/NoteChromeViews.h"
#include "design/L10n.h"
#include "design/Pal.h"
#include "design/QuietPal.h"
#include "design/views/QuietViews.h"
#include "window/notechrome/LibraryCopy.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace tollvane {

namespace {

QString css(const QColor& c)
{
    return c.name(QColor::HexArgb);
}

} // namespace

NotePropertiesRailView::NotePropertiesRailView(QWidget* parent) : QWidget(parent)
{
    setFixedWidth(260);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    m_content = new QWidget;
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(20, 20, 20, 20);
    m_column->setSpacing(0);
    scroll->setWidget(m_content);
    // The rail lies on the note page: neither the scroll area nor its content paints the toolkit's grey.
    scroll->viewport()->setAutoFillBackground(false);
    m_content->setAutoFillBackground(false);
    setAccessibleName(LibraryCopy::text("library.note.properties", "Properties"));
    rebuild();
}

void NotePropertiesRailView::setInputs(Inputs inputs)
{
    m_in = std::move(inputs);
    rebuild();
}

void NotePropertiesRailView::setScheme(ColorScheme scheme)
{
    m_scheme = scheme;
    // The buttons' words and the status control draw from the palette: the appearance's, not the toolkit's.
    setPalette(quietWidgetPalette(scheme));
    rebuild();
}

void NotePropertiesRailView::setStatusControl(QWidget* control)
{
    if (m_statusControl == control)
        return;
    if (m_statusControl)
        m_statusControl->hide();
    m_statusControl = control;
    rebuild();
}

void NotePropertiesRailView::rebuild()
{
    // The status control is the caller's: out of the rows before they go.
    if (m_statusControl)
        m_statusControl->setParent(this);
    while (QLayoutItem* item = m_column->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    const QuietPal pal(m_scheme);
    const auto label = [&](const QString& text, double size, const QColor& color) {
        auto* l = new QLabel(text, m_content);
        QFont f = l->font();
        f.setPointSizeF(size);
        l->setFont(f);
        l->setStyleSheet(QStringLiteral("color: %1").arg(css(color)));
        return l;
    };
    auto* title = label(LibraryCopy::text("library.note.properties", "Properties").toUpper(), 10.5, pal.faint);
    title->setContentsMargins(0, 0, 0, 16);
    m_column->addWidget(title);
    const auto rowLine = [&](const QString& text) {
        auto* line = new QWidget(m_content);
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(6, 0, 6, 0);
        h->setSpacing(16);
        line->setMinimumHeight(30);
        auto* name = label(text, 11.5, pal.faint);
        name->setFixedWidth(76);
        h->addWidget(name);
        return std::pair {line, h};
    };
    // The status row: after the folder row, or right under the title when there is none.
    const auto statusRow = [&] {
        if (!m_statusControl)
            return;
        auto [line, h] = rowLine(LibraryCopy::text("library.status.prop_status", "Status"));
        line->setObjectName(QStringLiteral("statusRow"));
        m_statusControl->setParent(line);
        h->addWidget(m_statusControl, 1);
        m_statusControl->show();
        m_column->addWidget(line);
    };
    const bool hasFolderRow = std::any_of(m_in.rows.begin(), m_in.rows.end(),
        [](const auto& row) { return std::holds_alternative<NotePropertiesModel::FolderValue>(row.value); });
    if (!hasFolderRow)
        statusRow();
    for (const auto& row : m_in.rows) {
        auto [line, h] = rowLine(row.label);
        if (const auto* text = std::get_if<QString>(&row.value)) {
            h->addWidget(label(*text, 13, pal.ink));
        } else if (const auto* folder = std::get_if<NotePropertiesModel::FolderValue>(&row.value)) {
            auto* button = new QToolButton(line);
            button->setAutoRaise(true);
            button->setText(folder->emoji ? *folder->emoji + QStringLiteral("  ") + folder->title : folder->title);
            button->setAccessibleName(folder->title);
            const QString identity = folder->identity;
            connect(button, &QToolButton::clicked, this, [this, identity] {
                if (m_in.onOpenFolder)
                    m_in.onOpenFolder(identity);
            });
            h->addWidget(button);
        } else if (const auto* tags = std::get_if<QStringList>(&row.value)) {
            for (const QString& tag : *tags) {
                auto* pill = new QuietTagPillView(QStringLiteral("#") + tag, line);
                pill->setScheme(m_scheme);
                h->addWidget(pill);
            }
        }
        h->addStretch(1);
        line->setObjectName(row.id());
        m_column->addWidget(line);
        if (std::holds_alternative<NotePropertiesModel::FolderValue>(row.value))
            statusRow();
    }
    const auto divider = [&] {
        auto* d = new QWidget(m_content);
        d->setFixedHeight(33);
        d->setStyleSheet(QStringLiteral("border-top: none; background: transparent"));
        auto* v = new QVBoxLayout(d);
        v->setContentsMargins(0, 16, 0, 16);
        auto* line = new QWidget(d);
        line->setFixedHeight(1);
        line->setStyleSheet(QStringLiteral("background: %1").arg(css(pal.hairline)));
        v->addWidget(line);
        m_column->addWidget(d);
    };
    if (!m_in.collaborators.isEmpty()) {
        divider();
        m_column->addWidget(label(LibraryCopy::text("library.note.collaborators", "Collaborators").toUpper(), 10.5, pal.faint));
        for (const auto& c : m_in.collaborators) {
            QString text = c.name;
            if (c.isAgent)
                text += QStringLiteral("  ·  ") + LibraryCopy::text("library.note.agent_pill", "Agent");
            m_column->addWidget(label(text, 13, pal.ink));
        }
    }
    if (!m_in.backlinks.isEmpty()) {
        divider();
        m_column->addWidget(label(LibraryCopy::text("library.note.backlinks", "Backlinks").toUpper(), 10.5, pal.faint));
        for (const auto& b : m_in.backlinks) {
            auto* button = new QToolButton(m_content);
            button->setAutoRaise(true);
            button->setText(b.title);
            const QString id = b.id;
            connect(button, &QToolButton::clicked, this, [this, id] {
                if (m_in.onOpenBacklink)
                    m_in.onOpenBacklink(id);
            });
            m_column->addWidget(button);
        }
    }
    m_column->addStretch(1);
}

TagTokenField::TagTokenField(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    m_pills = new QHBoxLayout;
    m_pills->setSpacing(4);
    row->addLayout(m_pills);
    m_field = new QLineEdit(this);
    m_field->setFrame(false);
    m_field->setPlaceholderText(LibraryCopy::text("library.note.add_tag", "Add tag"));
    m_field->installEventFilter(this);
    row->addWidget(m_field, 1);
    column->addLayout(row);
    // The suggestions sit in a rounded box as tall as its rows and no wider than 260: a bare list took its default
    // height and the whole width, and pushed the note down by that much for two suggestions.
    m_box = new QWidget(this);
    m_box->setObjectName(QStringLiteral("tagSuggestionBox"));
    m_box->setAttribute(Qt::WA_StyledBackground);
    m_box->setMaximumWidth(260);
    m_box->hide();
    auto* inBox = new QVBoxLayout(m_box);
    inBox->setContentsMargins(2, 2, 2, 2);
    inBox->setSpacing(0);
    m_list = new QListWidget(m_box);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFocusPolicy(Qt::NoFocus); // a click on a row must not take the focus that keeps the list shown
    m_list->viewport()->setCursor(Qt::PointingHandCursor);
    QFont rowFont = m_list->font();
    rowFont.setPointSizeF(12);
    rowFont.setBold(true);
    m_list->setFont(rowFont);
    m_list->hide();
    inBox->addWidget(m_list);
    m_createRow = new QLabel(m_box);
    m_createRow->setObjectName(QStringLiteral("tagCreateRow"));
    m_createRow->setContentsMargins(9, 5, 9, 5);
    m_createRow->hide();
    inBox->addWidget(m_createRow);
    column->addWidget(m_box, 0, Qt::AlignLeft);
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_highlight.reset(); // any change of the text clears the highlight
        applyState(TagTokenInput::textChanged(m_state, text), true);
    });
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int at = m_list->row(item);
        if (at >= 0 && at < m_suggestions.size())
            applyState(TagTokenInput::commitReturn({m_state.tags, m_suggestions[at]}), true);
    });
    setScheme(m_scheme);
}

void TagTokenField::setTags(const QStringList& tags)
{
    applyState({tags, m_state.fieldText}, false);
}

void TagTokenField::setScheme(ColorScheme scheme)
{
    m_scheme = scheme;
    QFont f = m_createRow->font();
    f.setPointSizeF(12);
    f.setWeight(QFont::DemiBold);
    m_createRow->setFont(f);
    const Pal pal(scheme);
    m_createRow->setStyleSheet(QStringLiteral("color: %1; background: transparent").arg(css(pal.soft)));
    m_box->setStyleSheet(
        QStringLiteral("#tagSuggestionBox { background: %1; border: 1.5px solid %2; border-radius: 9px; }")
            .arg(css(pal.paper), css(pal.keyline)));
    m_list->setStyleSheet(QStringLiteral("QListWidget { background: transparent; border: none; outline: none; }"
                                         "QListWidget::item { color: %1; padding: 5px 9px; border: none; }"
                                         "QListWidget::item:selected, QListWidget::item:hover"
                                         " { background: %2; color: %1; border-radius: 6px; }")
            .arg(css(pal.ink), css(pal.panelSub))); // the panel colour is the box's own in light: no highlight
    applyState(m_state, false);
}

void TagTokenField::applyState(const TagTokenInput::State& state, bool edited)
{
    const bool tagsChanged = state.tags != m_state.tags;
    m_state = state;
    if (m_field->text() != state.fieldText)
        m_field->setText(state.fieldText);
    for (QWidget* w : m_pillWidgets)
        w->deleteLater();
    m_pillWidgets.clear();
    for (const QString& tag : state.tags) {
        auto* pill = new QuietTagPillView(QStringLiteral("#") + tag, this);
        pill->setScheme(m_scheme);
        pill->setObjectName(QStringLiteral("tagPill"));
        m_pills->addWidget(pill);
        m_pillWidgets.append(pill);
    }
    refreshSuggestions();
    if (edited && tagsChanged)
        emit tagsEdited(state.tags);
}

void TagTokenField::refreshSuggestions()
{
    m_suggestions = TagSuggestion::matches(m_vocabulary, m_state.fieldText, m_state.tags, suggestionLimit);
    m_list->clear();
    for (const QString& tag : m_suggestions)
        m_list->addItem(QStringLiteral("#") + tag);
    if (m_highlight && *m_highlight < m_suggestions.size())
        m_list->setCurrentRow(*m_highlight);
    else
        m_list->setCurrentRow(-1);
    if (!m_suggestions.isEmpty())
        m_list->setFixedHeight(m_list->sizeHintForRow(0) * int(m_suggestions.size()) + 2 * m_list->frameWidth());
    const bool focused = m_field->hasFocus();
    const bool listed = focused && !m_suggestions.isEmpty();
    const QString typed = m_state.fieldText.trimmed();
    if (m_suggestions.isEmpty() && !typed.isEmpty())
        m_createRow->setText(L10n::format(LibraryCopy::text("library.tags.suggestion_create", "Create “%@”"), {typed}));
    const bool announced = focused && m_suggestions.isEmpty() && !typed.isEmpty();
    m_list->setVisible(listed);
    m_createRow->setVisible(announced);
    m_box->setVisible(listed || announced);
}

void TagTokenField::commitReturn()
{
    QString text;
    if (m_highlight && *m_highlight >= 0 && *m_highlight < m_suggestions.size()) {
        text = m_suggestions[*m_highlight];
    } else {
        const QString query = TagSuggestion::trimmed(m_state.fieldText);
        if (query.isEmpty()) {
            m_highlight.reset();
            return;
        }
        text = query;
        for (const QString& known : m_vocabulary)
            if (known.compare(query, Qt::CaseInsensitive) == 0) {
                text = known;
                break;
            }
    }
    m_highlight.reset();
    applyState(TagTokenInput::commitReturn({m_state.tags, text}), true);
}

bool TagTokenField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        refreshSuggestions();
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            commitReturn();
            return true;
        case Qt::Key_Down:
        case Qt::Key_Up:
            m_highlight = TagSuggestion::moveHighlight(m_highlight, key->key() == Qt::Key_Down ? 1 : -1, int(m_suggestions.size()));
            refreshSuggestions();
            return true;
        case Qt::Key_Backspace:
            if (m_field->text().isEmpty()) {
                applyState(TagTokenInput::backspaceOnEmptyField(m_state), true);
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tollvane
