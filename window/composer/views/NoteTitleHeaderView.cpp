#include "window/composer/views/NoteTitleHeaderView.h"

#include "design/L10n.h"
#include "design/Pal.h"
#include "editor/inline/views/EmojiPickerPopover.h"
#include "editor/inline/views/PageIconHeader.h"
#include "markdown/icons/PageIcon.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

namespace tollvane {

namespace {

QFont titleFont()
{
    QFont f;
    f.setPointSizeF(30);
    f.setWeight(QFont::DemiBold);
    return f;
}

} // namespace

NoteTitleHeaderView::NoteTitleHeaderView(ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_scheme(scheme)
{
    setObjectName(QStringLiteral("noteTitleHeader"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
}

void NoteTitleHeaderView::setNote(const VaultDoc& doc, NoteTitleHeaderModel::Layout layout, const QString& editTitle)
{
    const bool same = m_iconRow && doc.path == m_doc.path && doc.icon == m_doc.icon && doc.title == m_doc.title
        && doc.created == m_doc.created && doc.isLocked == m_doc.isLocked && doc.isDamaged == m_doc.isDamaged
        && layout == m_layout;
    m_doc = doc;
    m_layout = layout;
    if (!same) {
        if (m_picker && !NoteTitleHeaderModel::canSetIcon(doc))
            closePicker();
        m_editTitle = editTitle;
        rebuild();
    } else {
        setEditTitle(editTitle);
    }
}

void NoteTitleHeaderView::rebuild()
{
    const Pal pal(m_scheme);
    delete m_iconRow;
    m_titleLabel = nullptr;
    m_dateLabel = nullptr;
    m_editor = nullptr;

    auto* area = new QWidget;
    auto* stack = new QVBoxLayout(area);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(3);
    // The icon row offers nothing on a locked or damaged note; its icon still shows, read-only.
    const std::optional<QString> shownIcon = PageIcon::normalized(m_doc.icon);
    if (!NoteTitleHeaderModel::canSetIcon(m_doc) && shownIcon) {
        auto* icon = new QLabel(*shownIcon, area);
        icon->setObjectName(QStringLiteral("notePageIconReadOnly"));
        QFont f = icon->font();
        f.setPixelSize(44);
        icon->setFont(f);
        stack->addWidget(icon);
    }
    if (m_layout == NoteTitleHeaderModel::Layout::reading) {
        m_titleLabel = new QLabel(area);
        m_titleLabel->setObjectName(QStringLiteral("noteTitle"));
        m_titleLabel->setTextFormat(Qt::PlainText); // the title as it stands, never looked up
        m_titleLabel->setText(m_doc.title);
        m_titleLabel->setWordWrap(true);
        m_titleLabel->setFont(titleFont());
        m_titleLabel->setStyleSheet(QStringLiteral("color: %1").arg(pal.ink.name()));
        stack->addWidget(m_titleLabel);
        if (const std::optional<QString> date = NoteTitleHeaderModel::dateLine(m_doc)) {
            m_dateLabel = new QLabel(*date, area);
            m_dateLabel->setObjectName(QStringLiteral("noteDate"));
            QFont f;
            f.setPointSizeF(12);
            f.setWeight(QFont::DemiBold);
            m_dateLabel->setFont(f);
            m_dateLabel->setStyleSheet(QStringLiteral("color: %1").arg(pal.soft.name()));
            stack->addWidget(m_dateLabel);
        }
    } else {
        m_editor = new QPlainTextEdit(area);
        m_editor->setObjectName(QStringLiteral("noteTitleEditor"));
        m_editor->setFrameShape(QFrame::NoFrame);
        m_editor->setFont(titleFont());
        m_editor->setStyleSheet(QStringLiteral("QPlainTextEdit { color: %1; background: transparent; }").arg(pal.ink.name()));
        m_editor->setToolTip(L10n::string(QStringLiteral("library.edit.title_label"), QStringLiteral("Library"), QStringLiteral("Title")));
        m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_editor->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_applying = true;
        m_editor->setPlainText(m_editTitle);
        m_applying = false;
        connect(m_editor, &QPlainTextEdit::textChanged, this, &NoteTitleHeaderView::titleChanged);
        // The title wraps again when the column narrows or widens: the field follows its line count.
        m_editor->installEventFilter(this);
        stack->addWidget(m_editor);
        fitEditorHeight();
    }

    m_iconRow = new PageIconHeader(m_doc.icon, NoteTitleHeaderModel::canSetIcon(m_doc), area, this);
    m_iconRow->setPickerShown(m_picker != nullptr);
    m_iconRow->onOpenPicker = [this] { openPicker(); };
    m_column->addWidget(m_iconRow);
}

void NoteTitleHeaderView::setEditTitle(const QString& title)
{
    m_editTitle = title;
    if (!m_editor || m_editor->toPlainText() == title)
        return;
    m_applying = true;
    m_editor->setPlainText(title);
    m_applying = false;
    fitEditorHeight();
}

void NoteTitleHeaderView::titleChanged()
{
    if (m_applying)
        return;
    QString value = m_editor->toPlainText();
    if (const std::optional<QString> collapsed = TitleLineBreakGuard::afterEdit(value)) {
        // Putting the collapsed value back fires the guard again; it finds no line break and stops there.
        m_editor->setPlainText(*collapsed);
        QTextCursor end = m_editor->textCursor();
        end.movePosition(QTextCursor::End);
        m_editor->setTextCursor(end);
        return;
    }
    m_editTitle = value;
    fitEditorHeight();
    if (onTitleEdited)
        onTitleEdited(value);
}

bool NoteTitleHeaderView::eventFilter(QObject* watched, QEvent* event)
{
    // After the field's own relayout at its new width, which its resize handling does first.
    if (watched == m_editor && event->type() == QEvent::Resize)
        QMetaObject::invokeMethod(this, &NoteTitleHeaderView::fitEditorHeight, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void NoteTitleHeaderView::fitEditorHeight()
{
    if (!m_editor)
        return;
    // One to three lines, growing downwards.
    const QFontMetrics metrics(m_editor->font());
    int lines = 0;
    for (QTextBlock b = m_editor->document()->begin(); b.isValid(); b = b.next())
        lines += b.layout() && b.layout()->lineCount() > 0 ? b.layout()->lineCount() : 1;
    lines = std::clamp(lines, 1, 3);
    const int margins = int(m_editor->document()->documentMargin() * 2) + m_editor->contentsMargins().top()
        + m_editor->contentsMargins().bottom();
    m_editor->setFixedHeight(lines * metrics.lineSpacing() + margins);
}

void NoteTitleHeaderView::openPicker()
{
    if (m_picker || !NoteTitleHeaderModel::canSetIcon(m_doc))
        return;
    const QString id = m_doc.path;
    m_picker = new EmojiPickerPopover(m_doc.icon, 30, this);
    m_picker->setWindowFlags(Qt::Popup);
    m_picker->setAttribute(Qt::WA_DeleteOnClose);
    m_picker->setScheme(m_scheme);
    m_picker->onPick = [this, id](const QString& icon) {
        closePicker();
        if (onIconChosen)
            onIconChosen(icon, id);
    };
    m_picker->onRemove = [this, id] {
        closePicker();
        if (onIconChosen)
            onIconChosen(std::nullopt, id);
    };
    connect(m_picker, &QObject::destroyed, this, [this] {
        if (m_iconRow)
            m_iconRow->setPickerShown(false);
        if (onPickerTargetChanged)
            onPickerTargetChanged(std::nullopt);
    });
    if (m_iconRow) {
        m_iconRow->setPickerShown(true);
        m_picker->move(m_iconRow->mapToGlobal(QPoint(0, 40)));
    }
    m_picker->show();
    if (onPickerTargetChanged)
        onPickerTargetChanged(NoteTitleHeaderModel::pickerTarget(m_doc));
}

void NoteTitleHeaderView::closePicker()
{
    if (m_picker)
        m_picker->close();
}

} // namespace tollvane
