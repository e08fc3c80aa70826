#include "editor/textview/PasteConverters.h"

#include "editor/blocks/BlockMove.h"
#include "editor/textview/tests/MarkedText.h"
#include "testing/QtPrinters.h"

#include <QMimeData>
#include <QStringList>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

// A paste target over a plain string, with no widget: edits write the string, the tools' steps and the plain
// paste are written down in the order they were asked.
struct StringTarget : PasteTarget {
    QString string;
    TextRange sel;
    bool blocksTaken = false;
    bool filesTaken = false;
    QStringList steps;

    explicit StringTarget(const QString& marked)
    {
        const test::Marked m = test::unmark(marked);
        string = m.text;
        sel = m.selection;
    }
    QString marked() const { return test::marked(string, sel); }

    QString text() const override { return string; }
    TextRange selection() const override { return sel; }
    bool mayHoldToggles() const override { return string.contains(u"<details"); }
    bool edit(TextRange range, const QString& replacement, int caret, std::optional<TextRange> selectAfter) override
    {
        steps << u"edit"_qs;
        string.replace(range.location, range.length, replacement);
        sel = selectAfter ? selectAfter->clamped(int(string.size())) : TextRange(caret, 0);
        return true;
    }
    bool pasteCopiedBlocks() override
    {
        steps << u"blocks"_qs;
        return blocksTaken;
    }
    bool pasteImage(const QByteArray& png, int caret) override
    {
        steps << u"image %1 at %2"_qs.arg(QString::fromLatin1(png)).arg(caret);
        return true;
    }
    bool takesFiles() const override { return filesTaken; }
    bool pasteFiles(const QList<QUrl>& urls, int caret) override
    {
        steps << u"%1 files at %2"_qs.arg(urls.size()).arg(caret);
        return true;
    }
    void type(const QString& text) override { steps << u"typed "_qs + text; }
    void pastePlain(const QMimeData& data) override
    {
        steps << u"plain"_qs;
        string.replace(sel.location, sel.length, data.text());
        sel = TextRange(sel.location + int(data.text().size()), 0);
    }
};

struct Clip {
    QString text;
    QString html;
    bool blocks = false;
    QByteArray png;
    QList<QUrl> files;
    QByteArray rtf;
};

std::unique_ptr<QMimeData> mime(const Clip& clip)
{
    auto data = std::make_unique<QMimeData>();
    if (!clip.text.isNull())
        data->setText(clip.text);
    if (!clip.html.isNull())
        data->setHtml(clip.html);
    if (clip.blocks)
        data->setData(BlockClipboard::blocksType(), clip.text.toUtf8());
    if (!clip.png.isNull())
        data->setData(u"image/png"_qs, clip.png);
    if (!clip.files.isEmpty())
        data->setUrls(clip.files);
    if (!clip.rtf.isNull())
        data->setData(u"text/rtf"_qs, clip.rtf);
    return data;
}

const QString toggleTitle = u"<details>\n<summary>Pl|an</summary>\nbody\n</details>"_qs;
const QList<QUrl> oneFile {QUrl::fromLocalFile(u"/tmp/a.pdf"_qs)};

} // namespace

// Each step takes the paste only when its clipboard and its place fit; the others fall through, in order, to the
// plain paste.
TEST(PasteConverters, TheFirstFittingStepTakesThePaste)
{
    struct Case {
        const char* name;
        QString before;
        Clip clip;
        QString after;
        QStringList steps;
        bool filesTaken = false;
        bool blocksTaken = false;
    };
    const Case cases[] {
        {"an HTML list becomes Markdown", u"|"_qs, {u"x\ny"_qs, u"<ul><li>x</li><li>y</li></ul>"_qs}, u"- x\n- y|"_qs,
            {u"edit"_qs}},
        {"HTML no richer than its text goes in as text", u"one |"_qs, {u"plain"_qs, u"<p>plain</p>"_qs},
            u"one plain|"_qs, {u"blocks"_qs, u"plain"_qs}},
        {"HTML over a selection goes in as text", u"[sel]"_qs, {u"x\ny"_qs, u"<ul><li>x</li><li>y</li></ul>"_qs},
            u"x\ny|"_qs, {u"blocks"_qs, u"plain"_qs}},
        {"HTML in a toggle's title goes in as text", toggleTitle, {u"x"_qs, u"<ul><li>x</li><li>y</li></ul>"_qs},
            u"<details>\n<summary>Plx|an</summary>\nbody\n</details>"_qs, {u"blocks"_qs, u"plain"_qs}},
        {"rich text alone becomes Markdown", u"|"_qs,
            {u"a bold word"_qs, {}, false, {}, {}, QByteArray("{\\rtf1\\ansi a {\\b bold} word}")}, u"a **bold** word|"_qs,
            {u"edit"_qs}},
        {"lines at a list item stay in the list", u"- one|"_qs, {u"x\ny"_qs}, u"- onex\n- y|"_qs, {u"edit"_qs}},
        {"copied blocks skip the lines step", u"- one|"_qs, {u"x\ny"_qs, {}, true}, u"- one|"_qs, {u"blocks"_qs}, false,
            true},
        {"a web address over words links them", u"see [docs] now"_qs, {u"https://example.com/a"_qs},
            u"see [docs]([https://example.com/a]) now"_qs, {u"blocks"_qs, u"edit"_qs}},
        {"an image at the caret", u"ab|"_qs, {{}, {}, false, "png"}, u"ab|"_qs, {u"blocks"_qs, u"image png at 2"_qs}},
        {"files with an image beside them go as files", u"a|"_qs, {{}, {}, false, "png", oneFile}, u"a|"_qs,
            {u"blocks"_qs, u"1 files at 1"_qs}, true},
        {"files nobody takes go to the plain paste", u"a|"_qs, {{}, {}, false, {}, oneFile}, u"afile:///tmp/a.pdf|"_qs,
            {u"blocks"_qs, u"plain"_qs}},
        {"one plain line", u"a|"_qs, {u"b"_qs}, u"ab|"_qs, {u"blocks"_qs, u"plain"_qs}},
    };
    for (const Case& c : cases) {
        StringTarget target(c.before);
        target.filesTaken = c.filesTaken;
        target.blocksTaken = c.blocksTaken;
        const auto data = mime(c.clip);
        PasteConverters(target).paste(*data);
        EXPECT_EQ(target.marked(), c.after) << c.name;
        EXPECT_EQ(target.steps, c.steps) << c.name;
    }
}

// Into a toggle's title only plain text is read, and it is typed (typing's guards clean it); elsewhere the text
// system reads the data itself.
TEST(PasteConverters, ATitleReadsPlainTextAsTyped)
{
    StringTarget title(toggleTitle);
    EXPECT_TRUE(PasteConverters(title).read(*mime({u"x\ny"_qs, u"<b>x</b>"_qs})));
    EXPECT_EQ(title.steps, QStringList {u"typed x\ny"_qs});
    EXPECT_FALSE(PasteConverters(title).read(*mime({{}, {}, false, "png"})));

    StringTarget body(u"<details>\n<summary>Plan</summary>\nbo|dy\n</details>"_qs);
    EXPECT_FALSE(PasteConverters(body).read(*mime({u"x"_qs})));
    EXPECT_TRUE(body.steps.isEmpty());
}
