#include "window/notereader/views/NoteReaderRows.h"

#include "design/Brand.h"
#include "design/L10n.h"
#include "editor/text/LayoutManager.h"
#include "editor/text/TextContainer.h"
#include "editor/text/TextStorage.h"
#include "editor/text/TextView.h"
#include "reader/views/ReaderStretchStyle.h"
#include "reader/views/ReaderStretchView.h"
#include "window/notereader/ReaderEmbeds.h"
#include "window/notereader/ReaderInlineText.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QVBoxLayout>
#include <cmath>

namespace tollvane {

namespace {

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(c.alphaF() * alpha);
    return c;
}

QFont readerFont(double size, int weight = QFont::Normal)
{
    return ReaderStretchStyle::systemFont(size, weight);
}

void paintRoundedBox(QPainter& p, const QRectF& rect, double radius, const QColor& fill, const QColor& border)
{
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    if (fill.alpha() > 0)
        p.fillPath(path, fill);
    if (border.alpha() > 0) {
        // The border lies inside the shape.
        QPainterPath inner;
        inner.addRoundedRect(rect.adjusted(0.75, 0.75, -0.75, -0.75), radius - 0.75, radius - 0.75);
        p.strokePath(inner, QPen(border, 1.5));
    }
}

// A label that lets clicks through to the button it sits on.
QLabel* passiveLabel(const QString& text, const QFont& f, const QColor& color, QWidget* parent, bool wraps)
{
    auto* label = new QLabel(text, parent);
    label->setFont(f);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wraps);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    return label;
}

} // namespace

void ReaderSymbol::paint(QPainter& p, const QRectF& box, Kind kind, const QColor& color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double s = std::min(box.width(), box.height());
    const QRectF r(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
    QPen pen(color, std::max(1.4, s * 0.14), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (kind) {
    case Kind::chevronRight: {
        p.setPen(pen);
        const QPointF pts[] = {{r.left() + s * 0.35, r.top() + s * 0.2}, {r.left() + s * 0.68, r.center().y()},
            {r.left() + s * 0.35, r.bottom() - s * 0.2}};
        p.drawPolyline(pts, 3);
        break;
    }
    case Kind::chevronDown: {
        p.setPen(pen);
        const QPointF pts[] = {{r.left() + s * 0.2, r.top() + s * 0.35}, {r.center().x(), r.top() + s * 0.68},
            {r.right() - s * 0.2, r.top() + s * 0.35}};
        p.drawPolyline(pts, 3);
        break;
    }
    case Kind::square: {
        p.setPen(QPen(color, std::max(1.5, s * 0.12)));
        p.drawRoundedRect(r.adjusted(s * 0.1, s * 0.1, -s * 0.1, -s * 0.1), s * 0.2, s * 0.2);
        break;
    }
    case Kind::checkmarkSquareFill: {
        QPainterPath box;
        box.addRoundedRect(r.adjusted(s * 0.05, s * 0.05, -s * 0.05, -s * 0.05), s * 0.22, s * 0.22);
        p.fillPath(box, color);
        p.setPen(QPen(Qt::white, std::max(1.6, s * 0.14), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF pts[] = {{r.left() + s * 0.27, r.top() + s * 0.52}, {r.left() + s * 0.44, r.top() + s * 0.69},
            {r.left() + s * 0.74, r.top() + s * 0.33}};
        p.drawPolyline(pts, 3);
        break;
    }
    case Kind::paperclip: {
        p.setPen(pen);
        QPainterPath clip;
        const double w = s * 0.36;
        const double x = r.center().x() - w / 2;
        clip.moveTo(x + w, r.top() + s * 0.35);
        clip.lineTo(x + w, r.bottom() - s * 0.28);
        clip.arcTo(QRectF(x, r.bottom() - s * 0.28 - w / 2, w, w), 0, -180);
        clip.lineTo(x, r.top() + s * 0.22);
        clip.arcTo(QRectF(x, r.top() + s * 0.05, w * 0.8, w * 0.8), 180, -180);
        clip.lineTo(x + w * 0.8, r.bottom() - s * 0.35);
        p.drawPath(clip);
        break;
    }
    case Kind::exclamationTriangle: {
        p.setPen(QPen(color, std::max(1.3, s * 0.11), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF tri[] = {{r.center().x(), r.top() + s * 0.08}, {r.right() - s * 0.04, r.bottom() - s * 0.1},
            {r.left() + s * 0.04, r.bottom() - s * 0.1}};
        p.drawPolygon(tri, 3);
        p.drawLine(QPointF(r.center().x(), r.top() + s * 0.38), QPointF(r.center().x(), r.top() + s * 0.6));
        p.drawPoint(QPointF(r.center().x(), r.top() + s * 0.74));
        break;
    }
    }
    p.restore();
}

// --- toggle header

ReaderToggleHeaderRow::ReaderToggleHeaderRow(
    int ordinal, const QString& title, bool collapsed, QColor ink, QColor soft, QWidget* parent)
    : QAbstractButton(parent)
    , m_ordinal(ordinal)
    , m_collapsed(collapsed)
    , m_soft(soft)
{
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    m_title = passiveLabel(title, readerFont(16, QFont::DemiBold), ink, this, true);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int ReaderToggleHeaderRow::heightForWidth(int width) const
{
    return std::max(m_title->heightForWidth(std::max(width - 18, 1)), 18);
}

QSize ReaderToggleHeaderRow::sizeHint() const
{
    const int w = width() > 0 ? width() : 300;
    return {w, heightForWidth(w)};
}

void ReaderToggleHeaderRow::resizeEvent(QResizeEvent*)
{
    // 12 points of chevron frame, 6 between chevron and title.
    m_title->setGeometry(18, 0, std::max(width() - 18, 1), height());
}

void ReaderToggleHeaderRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // On the title's first baseline: the chevron sits in the middle of the first line.
    const QFontMetricsF metrics(m_title->font());
    const double mid = metrics.ascent() - QFontMetricsF(readerFont(11.2, QFont::DemiBold)).capHeight() / 2;
    ReaderSymbol::paint(p, QRectF(0, mid - 5, 10, 10),
        m_collapsed ? ReaderSymbol::Kind::chevronRight : ReaderSymbol::Kind::chevronDown, m_soft);
}

// --- table of contents

const QString ReaderTableOfContentsView::caption = QStringLiteral("Table of contents");
const QString ReaderTableOfContentsView::emptyText
    = QStringLiteral("No headings yet. Add a heading and it appears here.");

namespace {

class TocEntryButton : public QAbstractButton {
public:
    TocEntryButton(const TableOfContents::Entry& entry, const QColor& ink, QWidget* parent)
        : QAbstractButton(parent)
    {
        setText(entry.title);
        setAccessibleName(entry.title);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        m_label = passiveLabel(entry.title, readerFont(16, entry.depth == 0 ? QFont::Medium : QFont::Normal), ink, this, true);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(entry.depth * 16, 0, 0, 0);
        row->setSpacing(0);
        row->addWidget(m_label, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override { }

private:
    QLabel* m_label = nullptr;
};

} // namespace

ReaderTableOfContentsView::ReaderTableOfContentsView(const std::vector<TableOfContents::Entry>& entries, QColor ink,
    QColor soft, std::function<void(qint64)> onJump, QWidget* parent)
    : QWidget(parent)
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    stack->addWidget(passiveLabel(caption, readerFont(12, QFont::DemiBold), soft, this, false));
    if (entries.empty()) {
        stack->addWidget(passiveLabel(emptyText, readerFont(16), soft, this, true));
        return;
    }
    for (const auto& entry : entries) {
        auto* button = new TocEntryButton(entry, ink, this);
        button->setEnabled(bool(onJump));
        const qint64 blockIndex = entry.blockIndex;
        connect(button, &QAbstractButton::clicked, this, [onJump, blockIndex] {
            if (onJump)
                onJump(blockIndex);
        });
        stack->addWidget(button);
        m_buttons.push_back(button);
    }
}

// --- embeds

ReaderImageEmbedView::ReaderImageEmbedView(const QImage& image, QColor soft, QWidget* parent)
    : QWidget(parent)
    , m_image(image)
    , m_box(ReaderEmbeds::displaySize(image.deviceIndependentSize()))
    , m_soft(soft)
{
    setFixedSize(m_box.toSize());
}

void ReaderImageEmbedView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF rect(QPointF(0, 0), m_box);
    QPainterPath clip;
    clip.addRoundedRect(rect, 10, 10);
    p.setClipPath(clip);
    p.drawImage(rect, m_image);
    p.setClipping(false);
    paintRoundedBox(p, rect, 10, Qt::transparent, withAlpha(m_soft, 0.25));
}

ReaderAttachmentChip::ReaderAttachmentChip(const QString& name, QColor ink, QColor soft, QWidget* parent)
    : QAbstractButton(parent)
    , m_ink(ink)
    , m_soft(soft)
{
    setText(name);
    setAccessibleName(name);
    setCursor(Qt::PointingHandCursor);
    setToolTip(L10n::string(u"library.attachment.open_help"_qs, u"Library"_qs, u"Open with default app"_qs));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ReaderAttachmentChip::sizeHint() const
{
    const QFontMetricsF metrics(readerFont(13, QFont::DemiBold));
    return QSize(int(std::ceil(11 + 14 + 8 + metrics.horizontalAdvance(text()) + 11)), int(std::ceil(metrics.height() + 14)));
}

void ReaderAttachmentChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintRoundedBox(p, QRectF(rect()), 9, withAlpha(m_soft, 0.10), withAlpha(m_soft, 0.35));
    const double mid = height() / 2.0;
    ReaderSymbol::paint(p, QRectF(11, mid - 7, 14, 14), ReaderSymbol::Kind::paperclip, m_ink);
    p.setFont(readerFont(13, QFont::DemiBold));
    p.setPen(m_ink);
    p.drawText(QRectF(11 + 14 + 8, 0, width() - 33, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
}

ReaderMissingAttachmentRow::ReaderMissingAttachmentRow(const QString& name, QColor soft, QWidget* parent)
    : QWidget(parent)
    , m_text(L10n::string(u"library.attachment.missing"_qs, u"Library"_qs, u"Missing file: %@"_qs)
                 .replace(u"%@"_qs, name))
    , m_soft(soft)
{
    setAccessibleName(m_text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ReaderMissingAttachmentRow::sizeHint() const
{
    const QFontMetricsF metrics(readerFont(12.5, QFont::Medium));
    return QSize(int(std::ceil(10 + 13 + 8 + metrics.horizontalAdvance(m_text) + 10)), int(std::ceil(metrics.height() + 14)));
}

void ReaderMissingAttachmentRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintRoundedBox(p, QRectF(rect()), 8, withAlpha(m_soft, 0.06), Qt::transparent);
    const double mid = height() / 2.0;
    ReaderSymbol::paint(p, QRectF(10, mid - 6.5, 13, 13), ReaderSymbol::Kind::exclamationTriangle, m_soft);
    p.setFont(readerFont(12.5, QFont::Medium));
    p.setPen(m_soft);
    p.drawText(QRectF(31, 0, width() - 41, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, m_text);
}

ReaderDividerRow::ReaderDividerRow(QColor soft, QWidget* parent)
    : QWidget(parent)
    , m_soft(soft)
{
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ReaderDividerRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(QRectF(0, 2, width(), 2), withAlpha(m_soft, 0.25));
}

// --- to-do rows

ReaderCheckboxButton::ReaderCheckboxButton(bool done, QColor checkedFill, QColor soft, QWidget* parent)
    : QAbstractButton(parent)
    , m_done(done)
    , m_fill(checkedFill)
    , m_soft(soft)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
    setAccessibleName(done ? u"checkmark.square.fill"_qs : u"square"_qs);
}

void ReaderCheckboxButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!isEnabled())
        p.setOpacity(0.5);
    ReaderSymbol::paint(p, QRectF(1, 2, 15, 15),
        m_done ? ReaderSymbol::Kind::checkmarkSquareFill : ReaderSymbol::Kind::square, m_done ? m_fill : m_soft);
}

AttributedString ReaderStyledText::make(const QString& text, qint64 blockIndex, double size, int weight,
    bool parseInlineMarkdown, const NoteFindModel& find, const QColor& ink)
{
    const QString unwrapped = ReaderInlineText::unwrapWikilinks(text);
    const QFont base = readerFont(size, weight);
    TextAttributes plain;
    plain.setFont(base);
    plain.setForegroundColor(ink);
    if (find.matchesByBlock().contains(blockIndex)) {
        // Offsets of the matches count in the text as typed, so Markdown stays uninterpreted while there are any.
        TextStorage storage(unwrapped, plain);
        for (const auto& h : ReaderInlineText::highlights(unwrapped, blockIndex, find)) {
            storage.addAttribute(TextAttributes::backgroundColorKey,
                h.current ? Brand::yellow() : withAlpha(Brand::yellow(), 0.35), h.range);
            storage.addAttribute(TextAttributes::foregroundColorKey, Brand::ink(), h.range);
        }
        return storage.attributedSubstring(TextRange(0, storage.length()));
    }
    if (!parseInlineMarkdown)
        return AttributedString(unwrapped, plain);
    // The stretch style's traits, and besides them what this run keeps: links and code spans.
    const AttributedString styled = ReaderStretchStyle::inlineMarkdownAttributedString(unwrapped, base, ink);
    TextStorage storage;
    storage.setAttributedString(styled);
    QTextDocument doc;
    doc.setMarkdown(unwrapped, QTextDocument::MarkdownDialectGitHub);
    int offset = 0;
    bool first = true;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (!first)
            offset += 1;
        first = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const TextRange range(offset, int(fragment.text().size()));
            offset += range.length;
            if (range.end() > storage.length())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            if (format.isAnchor() && !format.anchorHref().isEmpty())
                storage.addAttribute(TextAttributes::linkKey, QUrl(format.anchorHref()), range);
            if (format.fontFixedPitch()) {
                QFont mono = ReaderStretchStyle::monospacedFont(size);
                storage.addAttribute(TextAttributes::fontKey, mono, range);
            }
        }
    }
    return storage.attributedSubstring(TextRange(0, storage.length()));
}

class ReaderTodoRow::LinkDelegate : public TextViewDelegate {
public:
    std::function<void(const QUrl&)> onOpenLink;
    bool textViewClickedOnLink(TextView&, const QVariant& link, int) override
    {
        if (!onOpenLink)
            return false;
        // Any other link is taken and goes nowhere.
        if (ReaderInlineText::isOpenableLink(link.toUrl()))
            onOpenLink(link.toUrl());
        return true;
    }
};

AttributedString ReaderTodoRow::text(const Inputs& in)
{
    TextStorage storage;
    storage.setAttributedString(
        ReaderStyledText::make(in.todo.text, in.blockIndex, 16, QFont::Normal, true, in.find, in.ink));
    if (in.todo.done)
        storage.addAttribute(TextAttributes::strikethroughKey, 1, TextRange(0, storage.length()));
    if (const auto caption = ReaderInlineText::ownerCaption(in.todo.owner)) {
        TextAttributes spaces;
        spaces.setFont(readerFont(12));
        spaces.setForegroundColor(in.soft);
        TextAttributes owner;
        owner.setFont(readerFont(12, QFont::Medium));
        owner.setForegroundColor(in.soft);
        AttributedString tail(caption->left(2), spaces);
        tail.append(caption->mid(2), owner);
        storage.replaceCharacters(TextRange(storage.length(), 0), tail);
    }
    return storage.attributedSubstring(TextRange(0, storage.length()));
}

ReaderTodoRow::ReaderTodoRow(Inputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
    , m_delegate(std::make_unique<LinkDelegate>())
{
    m_box = new ReaderCheckboxButton(m_inputs.todo.done, m_inputs.checkedFill, m_inputs.soft, this);
    m_box->setEnabled(bool(m_inputs.onToggle));
    const qint64 ordinal = m_inputs.todo.ordinal;
    auto onToggle = m_inputs.onToggle;
    connect(m_box, &QAbstractButton::clicked, this, [onToggle, ordinal] {
        if (onToggle)
            onToggle(ordinal);
    });
    m_text = ReaderStretchView::makeTextStack(300, this);
    m_delegate->onOpenLink = m_inputs.onOpenLink;
    m_text->setDelegate(m_delegate.get());
    m_text->setAttributedString(text(m_inputs));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

ReaderTodoRow::~ReaderTodoRow()
{
    m_text->setDelegate(nullptr);
}

double ReaderTodoRow::textHeight(double width) const
{
    LayoutManager& layout = m_text->layoutManager();
    layout.textContainer().setSize(QSizeF(std::max(width, 1.0), 1e7));
    layout.ensureLayoutForTextContainer();
    return std::ceil(layout.usedRectForTextContainer().height() - 1e-9);
}

int ReaderTodoRow::heightForWidth(int width) const
{
    // The box's 18 points, 8 between box and text.
    return int(std::max(18.0, textHeight(width - 26)));
}

QSize ReaderTodoRow::sizeHint() const
{
    const int w = width() > 0 ? width() : 300;
    return {w, heightForWidth(w)};
}

void ReaderTodoRow::resizeEvent(QResizeEvent*)
{
    m_box->move(0, 1);
    const int w = std::max(width() - 26, 1);
    m_text->setGeometry(26, 0, w, int(std::max(textHeight(w), double(height()))));
}

} // namespace tollvane
