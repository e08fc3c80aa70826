#include "editor/inline/views/EmojiPickerPopover.h"

#include "design/L10n.h"
#include "design/QuietPal.h"
#include "editor/inline/EmojiCatalog.h"
#include "editor/inline/EmojiPicker.h"
#include "editor/inline/views/EmojiPalette.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tollvane {

namespace {

QString library(const char16_t* key, const char16_t* fallback)
{
    return L10n::string(QString::fromUtf16(key), u"Library"_qs, QString::fromUtf16(fallback));
}

} // namespace

EmojiPickerPopover::EmojiPickerPopover(std::optional<QString> current, int cell, QWidget* parent)
    : QWidget(parent)
    , m_current(std::move(current))
{
    setObjectName(u"emojiPicker"_qs);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    setFixedWidth((cell + 2) * 8 + 22);
    auto* grid = new QGridLayout;
    grid->setSpacing(2);
    const QStringList& suggestions = EmojiPickerModel::suggestions();
    for (qsizetype i = 0; i < suggestions.size(); ++i) {
        const QString emoji = suggestions[i];
        auto* button = new QPushButton(emoji, this);
        button->setFlat(true);
        button->setFixedSize(cell, cell);
        button->setAccessibleName(emoji);
        button->setCursor(Qt::PointingHandCursor);
        QFont f = button->font();
        f.setPixelSize(18);
        button->setFont(f);
        button->setProperty("current", m_current && *m_current == emoji);
        m_cells << button;
        connect(button, &QPushButton::clicked, this, [this, emoji] {
            if (onPick)
                onPick(emoji);
        });
        grid->addWidget(button, int(i / 8), int(i % 8));
    }
    column->addLayout(grid);
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(library(u"library.emoji.field_placeholder", u"Type or paste an emoji"));
    connect(m_field, &QLineEdit::returnPressed, this, &EmojiPickerPopover::commitField);
    connect(m_field, &QLineEdit::textChanged, this, [this] {
        if (EmojiPickerModel::commitField(m_field->text()))
            commitField();
    });
    column->addWidget(m_field);
    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    auto* more = new QPushButton(library(u"library.emoji.more", u"More emoji\u2026"), this);
    more->setFlat(true);
    more->setObjectName(u"more"_qs);
    connect(more, &QPushButton::clicked, this, [this] {
        m_field->setFocus();
        QTimer::singleShot(0, this, [this] {
            if (openCharacterPalette)
                openCharacterPalette();
            else
                openOwnPalette();
        });
    });
    footer->addWidget(more);
    footer->addStretch(1);
    if (EmojiPickerModel::showsRemove(m_current)) {
        auto* remove = new QPushButton(library(u"library.emoji.remove_icon", u"Remove icon"), this);
        remove->setFlat(true);
        remove->setObjectName(u"remove"_qs);
        connect(remove, &QPushButton::clicked, this, [this] {
            if (onRemove)
                onRemove();
        });
        footer->addWidget(remove);
    }
    column->addLayout(footer);
    applyScheme();
}

void EmojiPickerPopover::setScheme(ColorScheme scheme)
{
    m_scheme = scheme;
    applyScheme();
}

void EmojiPickerPopover::applyScheme()
{
    // The popover is a window of its own: it paints its face in the scheme rather than the desktop's palette.
    const QuietPal pal(m_scheme);
    QPalette face = quietWidgetPalette(m_scheme);
    face.setColor(QPalette::Window, pal.panel);
    setPalette(face);
    setAutoFillBackground(true);
    for (QPushButton* button : std::as_const(m_cells))
        button->setStyleSheet(u"QPushButton { border: none; border-radius: 6px; background: %1; }"
                              u" QPushButton:hover { background: %2; }"_qs.arg(
                                  button->property("current").toBool() ? pal.chromeHigh.name(QColor::HexArgb)
                                                                       : u"transparent"_qs,
                                  m_scheme == ColorScheme::dark ? u"#211F1C"_qs : u"#EFEDE6"_qs));
    if (m_palette)
        m_palette->setScheme(m_scheme);
}

void EmojiPickerPopover::openOwnPalette()
{
    if (m_palette) {
        m_palette->raise();
        return;
    }
    const QList<EmojiCatalog::Entry>& entries = EmojiCatalog::shared();
    if (entries.isEmpty())
        return; // no Unicode data here: the field stays focused for a typed or pasted emoji
    // A popup of its own over the picker (itself a popup): the picker stays open under it.
    m_palette = new EmojiPalette(entries, this);
    m_palette->setWindowFlags(Qt::Popup);
    m_palette->setAttribute(Qt::WA_DeleteOnClose);
    m_palette->setScheme(m_scheme);
    connect(m_palette, &EmojiPalette::picked, this, [this](const QString& emoji) {
        if (m_palette)
            m_palette->close();
        // Into the field, which takes it by the icon rule as a typed emoji.
        m_field->setText(emoji);
    });
    m_palette->move(mapToGlobal(QPoint(width() + 4, 0)));
    m_palette->show();
    m_palette->searchField()->setFocus();
}

void EmojiPickerPopover::commitField()
{
    const auto icon = EmojiPickerModel::commitField(m_field->text());
    if (!icon)
        return;
    m_field->clear();
    if (onPick)
        onPick(*icon);
}

} // namespace tollvane
