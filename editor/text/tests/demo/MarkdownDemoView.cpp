#include "editor/text/tests/demo/MarkdownDemoView.h"

#include "editor/text/LayoutManager.h"

#include <QRegularExpression>

namespace tollvane::demo {

namespace {
QFont dejaVu(int pixelSize, bool bold)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}
} // namespace

DemoStyle DemoStyle::standard()
{
    DemoStyle style;
    style.body = dejaVu(16, false);
    style.bold = dejaVu(16, true);
    style.headings[0] = dejaVu(26, true);
    style.headings[1] = dejaVu(21, true);
    style.headings[2] = dejaVu(18, true);
    return style;
}

MarkdownConcealer::MarkdownConcealer(DemoStyle style)
    : m_style(std::move(style))
{
}

TextAttributes MarkdownConcealer::baseAttributes() const
{
    TextAttributes base;
    base.setFont(m_style.body);
    base.setForegroundColor(m_style.ink);
    ParagraphStyle paragraph;
    paragraph.lineSpacing = 2;
    paragraph.paragraphSpacing = 6;
    base.setParagraphStyle(paragraph);
    return base;
}

void MarkdownConcealer::style(TextStorage& storage, int first, int last, int activeParagraph) const
{
    static const QRegularExpression heading(QStringLiteral("^(#{1,3}) "));
    static const QRegularExpression bold(QStringLiteral("\\*\\*([^*\\n]+)\\*\\*"));
    static const QRegularExpression wikilink(QStringLiteral("\\[\\[([^\\]\\n]+)\\]\\]"));
    const TextAttributes base = baseAttributes();
    first = std::max(0, first);
    last = std::min(last, storage.paragraphCount() - 1);
    storage.beginEditing();
    for (int p = first; p <= last; ++p) {
        const TextRange full = storage.paragraphFullRange(p);
        if (full.isEmpty())
            continue;
        const QString text = storage.paragraphText(p).toString();
        const bool active = p == activeParagraph;
        auto syntax = [&](int start, int length) {
            if (active)
                storage.addAttribute(
                    TextAttributes::foregroundColorKey, m_style.syntax, {full.location + start, length});
            else
                storage.addAttribute(TextAttributes::concealKey, true, {full.location + start, length});
        };
        TextAttributes lineBase = base;
        QFont lineBold = m_style.bold;
        const auto h = heading.match(text);
        if (h.hasMatch()) {
            const int level = int(h.capturedLength(1));
            lineBase.setFont(m_style.headings[level - 1]);
            lineBold = m_style.headings[level - 1];
            ParagraphStyle paragraph = *base.paragraphStyle();
            paragraph.paragraphSpacingBefore = 8;
            lineBase.setParagraphStyle(paragraph);
        }
        storage.setAttributes(lineBase, full);
        if (h.hasMatch())
            syntax(0, int(h.capturedLength(0)));
        for (auto it = bold.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            storage.addAttribute(
                TextAttributes::fontKey, lineBold, {full.location + int(m.capturedStart(1)), int(m.capturedLength(1))});
            syntax(int(m.capturedStart(0)), 2);
            syntax(int(m.capturedEnd(1)), 2);
        }
        for (auto it = wikilink.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            const TextRange title(full.location + int(m.capturedStart(1)), int(m.capturedLength(1)));
            storage.addAttribute(TextAttributes::foregroundColorKey, m_style.link, title);
            storage.addAttribute(TextAttributes::linkKey, m.captured(1), title);
            syntax(int(m.capturedStart(0)), 2);
            syntax(int(m.capturedEnd(1)), 2);
        }
    }
    storage.endEditing();
}

MarkdownDemoView::MarkdownDemoView(QWidget* parent)
    : TextView(parent)
{
    textStorage().setDelegate(this);
    setTextContainerInset(QSizeF(24, 16));
    setTypingAttributes(m_concealer.baseAttributes());
    setBackgroundColor(Qt::white);
    TextAttributes selected;
    selected.setBackgroundColor(QColor(0x1d, 0x1d, 0x1f, 40));
    setSelectedTextAttributes(selected);
    setInsertionPointColor(QColor(0x1d, 0x1d, 0x1f));
    connect(this, &TextView::selectionChanged, this, &MarkdownDemoView::followCaret);
}

MarkdownDemoView::~MarkdownDemoView()
{
    textStorage().setDelegate(nullptr);
}

void MarkdownDemoView::setMarkdown(const QString& markdown)
{
    setString(markdown);
    m_active = textStorage().paragraphIndex(selectedRange().location);
    m_styling = true;
    m_concealer.style(textStorage(), 0, textStorage().paragraphCount() - 1, m_active);
    m_styling = false;
}

void MarkdownDemoView::textStorageDidProcessEditing(TextStorage& storage, unsigned mask, TextRange editedRange, int)
{
    if (m_styling || !(mask & TextStorage::editedCharacters))
        return;
    // Typing happens at the caret, so the edited paragraph is the active one; a selection change that follows
    // corrects the guess.
    const int first = storage.paragraphIndex(editedRange.location);
    const int last = storage.paragraphIndex(editedRange.end());
    m_active = last;
    m_styling = true;
    m_concealer.style(storage, first, last, m_active);
    m_styling = false;
}

void MarkdownDemoView::followCaret()
{
    const int active = textStorage().paragraphIndex(selectedRange().location);
    if (active == m_active)
        return;
    const int previous = m_active;
    m_active = active;
    m_styling = true;
    textStorage().beginEditing();
    if (previous >= 0 && previous < textStorage().paragraphCount())
        m_concealer.style(textStorage(), previous, previous, active);
    m_concealer.style(textStorage(), active, active, active);
    textStorage().endEditing();
    m_styling = false;
}

void MarkdownDemoView::moveLeft()
{
    TextView::moveLeft();
    const LayoutManager& lm = layoutManager();
    int at = selectedRange().location;
    while (at > 0 && lm.isConcealed(at - 1))
        --at;
    if (at != selectedRange().location)
        setSelectedRange(TextRange(at, 0));
}

void MarkdownDemoView::moveRight()
{
    TextView::moveRight();
    const LayoutManager& lm = layoutManager();
    int at = selectedRange().location;
    const int length = textStorage().length();
    while (at < length && lm.isConcealed(at))
        ++at;
    if (at != selectedRange().location)
        setSelectedRange(TextRange(at, 0));
}

} // namespace tollvane::demo
