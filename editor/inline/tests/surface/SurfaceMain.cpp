// The editor's text view with the slash menu, note-link completion and the table keys wired in as the editor
// controller will wire them, driven by key events on a real display. Prints every failed check; exit 0 when all
// passed. Run by the surface test on a private Xvfb.
#include "editor/inline/views/SlashMenuController.h"
#include "editor/inline/views/SlashMenuOverlayView.h"
#include "editor/markdown/EditorCoordinator.h"
#include "editor/tables/TableKeys.h"
#include "editor/tables/TableMetaCaret.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <cstdio>

using namespace tollvane;

namespace {

int failures = 0;

void check(bool ok, const char* what, const QString& detail = {})
{
    if (!ok) {
        ++failures;
        std::fprintf(stderr, "FAILED: %s %s\n", what, qPrintable(detail));
    }
}

// What the editor text view must do for these tools: offer the menu keys first, then the table keys; report a
// typed "/" or "[" with the text and caret from before; recompute the menus after every change.
class EditorSurface : public TextView, public SlashMenuHost {
public:
    EditorSurface()
        : menus(*this)
    {
    }
    SlashMenuController menus;
    QList<VaultDoc> docs;

    QString text() const override { return string(); }
    qint64 caret() const override { return selectedRange().location; }
    void applyWholeDocumentReplacement(const QString& t, qint64 c) override
    {
        applyEdit(TextRange(0, int(string().size())), t, TextRange(int(c), 0));
    }
    QWidget* overlayParent() const override { return viewport(); }
    QRectF characterRect(qint64 offset) const override { return caretRect(int(offset), Affinity::downstream); }
    QRectF lineFragmentRect(qint64 offset) const override
    {
        const QRectF r = caretRect(int(offset), Affinity::downstream);
        return QRectF(0, r.top(), viewport()->width(), r.height());
    }
    QRectF visibleRect() const override { return viewport()->rect(); }
    QList<VaultDoc> vaultDocs() const override { return docs; }

    void insertText(const QString& typed, TextRange replacementRange = {-1, 0}) override
    {
        const QString before = string();
        const qint64 caretBefore = selectedRange().location;
        TextView::insertText(typed, replacementRange);
        if (typed == u"/")
            menus.handleSlashTyped(before, caretBefore);
        else if (typed == u"[")
            menus.handleNoteLinkBracketTyped(before, caretBefore);
    }
    void didChangeText() override
    {
        TextView::didChangeText();
        menus.recompute();
    }
    using TextView::setSelectedRange;
    void setSelectedRange(TextRange range, Affinity affinity, bool stillSelecting) override
    {
        // The caret never rests on a table's metadata comment.
        if (range.length == 0)
            if (const auto to = TableMetaCaret::skipDestination(string(), range.location))
                range = TextRange(*to, 0);
        TextView::setSelectedRange(range, affinity, stillSelecting);
        menus.recompute();
    }
    void keyDown(QKeyEvent* e) override
    {
        const bool shift = e->modifiers() & Qt::ShiftModifier;
        switch (e->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
            if (menus.moveHighlight(e->key() == Qt::Key_Up ? -1 : 1))
                return;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (menus.applyHighlighted() || applyTable(shift ? TableKeys::Key::shiftEnter : TableKeys::Key::enter))
                return;
            break;
        case Qt::Key_Tab:
            if (menus.applyHighlightedForTab() || applyTable(TableKeys::Key::tab))
                return;
            break;
        case Qt::Key_Backtab:
            if (applyTable(TableKeys::Key::backtab))
                return;
            break;
        case Qt::Key_Backspace:
            if (applyTable(TableKeys::Key::backspace))
                return;
            break;
        case Qt::Key_Delete:
            if (applyTable(TableKeys::Key::del))
                return;
            break;
        case Qt::Key_Escape:
            if (menus.dismiss())
                return;
            break;
        default:
            break;
        }
        TextView::keyDown(e);
    }

private:
    bool applyTable(TableKeys::Key key)
    {
        if (selectedRange().length != 0)
            return false;
        const auto jump = TableKeys::plan(string(), selectedRange().location, key);
        if (!jump)
            return false;
        if (!jump->replacementText.isEmpty()) {
            if (!shouldChangeText(jump->range, jump->replacementText))
                return false;
            replaceCharacters(jump->range, jump->replacementText);
            didChangeText();
        }
        setSelectedRange(TextRange(jump->newCaretLocation, 0));
        return true;
    }
};

void press(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
{
    QKeyEvent down(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &up);
    QApplication::processEvents();
}

void type(QWidget* w, const QString& s)
{
    for (QChar c : s)
        press(w, 0, Qt::NoModifier, QString(c));
}

QString withCaret(const EditorSurface& view)
{
    QString t = view.string();
    t.insert(view.selectedRange().location, u'‸');
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    EditorSurface view;
    view.resize(700, 500);
    EditorCoordinator coordinator(view);
    view.show();
    view.activateWindow();
    view.setFocus();
    QApplication::processEvents();

    // The slash menu: typed at a line start, filtered, applied with Return.
    view.setString(u"intro\n"_qs);
    view.setSelectedRange(TextRange(6, 0));
    type(&view, u"/"_qs);
    check(view.menus.slashState().has_value(), "a slash at a line start opens the menu");
    check(view.menus.slashOverlay() && view.menus.slashOverlay()->isVisible(), "the menu shows");
    check(view.menus.slashOverlay() && view.menus.slashOverlay()->flatItems().size() == 19, "all nineteen rows");
    type(&view, u"tab"_qs);
    check(view.menus.slashState() && view.menus.slashState()->query == u"tab", "the query follows typing",
        view.menus.slashState() ? view.menus.slashState()->query : QString());
    press(&view, Qt::Key_Down);
    check(view.menus.slashState() && view.menus.slashState()->highlightedIndex == 1, "Down moves the highlight");
    press(&view, Qt::Key_Up);
    press(&view, Qt::Key_Return);
    check(!view.menus.slashState(), "Return closes the menu");
    check(withCaret(view) == u"intro\n|‸ | | |\n| --- | --- | --- |\n| | | |\n| | | |\n", "the table row inserts a table",
        withCaret(view));

    // The table keys in the inserted table.
    press(&view, Qt::Key_Tab);
    press(&view, Qt::Key_Tab);
    type(&view, u"c"_qs);
    check(view.string().startsWith(u"intro\n| | |c |"), "Tab moves to the third cell", withCaret(view));
    press(&view, Qt::Key_Tab);
    check(view.selectedRange().location == int(view.string().indexOf(u"| --- | --- | --- |\n|")) + 21,
        "Tab past the header goes to the first body cell", withCaret(view));
    view.setSelectedRange(TextRange(int(view.string().size()) - 2, 0));
    press(&view, Qt::Key_Tab);
    check(view.string().endsWith(u"| | | |\n| | | |\n| | | |\n"), "Tab in the last cell appends a row", withCaret(view));
    press(&view, Qt::Key_Return, Qt::ShiftModifier);
    check(view.string().contains(u"<br>"), "Shift-Return puts a break into the cell", withCaret(view));

    // Escape closes the menu and leaves the text; a query with a space and no match closes it too.
    view.setString(u"x "_qs);
    view.setSelectedRange(TextRange(2, 0));
    type(&view, u"/"_qs);
    check(view.menus.slashState().has_value(), "a slash after a space opens the menu");
    press(&view, Qt::Key_Escape);
    check(!view.menus.slashState() && view.string() == u"x /", "Escape closes it and keeps the text", view.string());
    type(&view, u"w"_qs);
    check(!view.menus.slashState(), "a slash after a letter opens nothing");

    // Note-link completion from the slash menu's row.
    VaultDoc a;
    a.title = u"Weekly meeting"_qs;
    a.created = u"2024-01-02"_qs;
    VaultDoc b;
    b.title = u"Budget"_qs;
    b.created = u"2024-01-01"_qs;
    view.docs = {a, b};
    view.setString(u""_qs);
    view.setSelectedRange(TextRange(0, 0));
    type(&view, u"/link"_qs);
    press(&view, Qt::Key_Return);
    check(view.menus.noteLinkState().has_value(), "Link to note opens the completion");
    check(withCaret(view) == u"[[‸]]", "[[]] with the caret inside", withCaret(view));
    type(&view, u"bud"_qs);
    press(&view, Qt::Key_Return);
    check(withCaret(view) == u"[[Budget]]‸", "the completion closes the link once", withCaret(view));

    // The caret is kept off a table's metadata comment.
    view.setString(u"| a |\n| - |\n| 1 |\n<!-- tollvane:table {\"headerColumn\":true} -->\npara"_qs);
    view.setSelectedRange(TextRange(20, 0));
    check(view.selectedRange().location == int(view.string().indexOf(u"para")), "the caret skips the comment",
        withCaret(view));
    view.setSelectedRange(TextRange(17, 0));
    press(&view, Qt::Key_Delete);
    check(view.selectedRange().location == int(view.string().indexOf(u"para")) && view.string().endsWith(u"-->\npara"),
        "Delete at the row's end jumps over the comment", withCaret(view));

    std::fprintf(stderr, "%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
