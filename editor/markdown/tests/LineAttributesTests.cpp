#include "editor/markdown/LineAttributes.h"
#include "editor/markdown/RunAttributes.h"
#include "editor/text/TextStorage.h"
#include "markdown/StyleRuns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

using namespace tollvane;

namespace {

const QString delimiterKey = QString::fromUtf16(MarkdownEditorStyle::emphasisDelimiterAttributeKey);

// Writes every line's runs: through the composed list, or straight into the storage.
void styleInto(TextStorage& storage, LineAttributeComposer& composer, bool caretOnLine, bool into = false)
{
    MarkdownEditorStyle::StyleRunsRequest request;
    if (caretOnLine)
        request.activeLines = {0};
    const auto runs = MarkdownEditorStyle::styleRuns(storage.string(), request);
    LineMarks marks;
    ParagraphStyle style;
    style.paragraphSpacing = 6;
    marks.paragraphStyle = style;
    for (int i = 0; i < storage.paragraphCount(); ++i) {
        const TextRange content = storage.paragraphContentRange(i);
        const bool terminated = storage.paragraphFullRange(i).length > content.length;
        if (into)
            composer.composeInto(storage, i, runs.line(i), marks);
        else if (content.length > 0 || terminated)
            storage.setParagraphAttributeRuns(i, composer.compose(content, terminated, runs.line(i), marks));
    }
}

// A delimiter's value is the range it was styled with; only that it is one counts here.
TextAttributes withoutDelimiterRange(TextAttributes attributes)
{
    if (attributes.value(delimiterKey).isValid())
        attributes.setValue(delimiterKey, true);
    return attributes;
}

std::vector<TextRange> delimiterRuns(const TextStorage& storage)
{
    std::vector<TextRange> out;
    storage.enumerateAttribute(delimiterKey, {0, storage.length()}, [&](const QVariant& value, TextRange run) {
        if (value.isValid())
            out.push_back(run);
        return true;
    });
    return out;
}

} // namespace

// A long line composed again after each edit, by the composer that composed it before (which hands back the
// runs it gave wherever they look as before), leaves the storage as a fresh composer leaves the edited text: the
// same runs, the same attributes at every character and the same delimiter runs, which the emphasis-aware
// deletes pair up. Each step opens the text afresh (after its setting-up changes, if any), makes a pass or two
// of changes and undoes them again pass by pass.
TEST(LineAttributeComposer, ALongLineComposedAgainAfterEachEditEqualsAFreshComposition)
{
    struct Change {
        double unit; // where, as a share of the line's units
        int offset; // characters into that unit
        int remove;
        const char16_t* insert;
    };
    using Pass = std::vector<Change>; // applied together before one composition
    struct Step {
        std::vector<Pass> passes;
        Pass setup = {}; // made before the text is opened
    };
    const Change x {0.5, 0, 0, u"x"};
    const std::vector<Step> steps = {
        {{{x}}},
        {{{{0.5, 1, 1, u""}}}},
        {{{{0.5, 0, 1, u""}}}}, // a unit's first character
        {{{{0.5, 0, 0, u"*"}}}},
        {{{{0.5, 1, 0, u"**"}}}},
        {{{{0.5, 0, 0, u"`"}}}},
        {{{{0.5, 1, 0, u"[["}}}},
        {{{{0.5, 0, 0, u"]]"}}}},
        {{{{0.5, 1, 0, u" "}}}},
        {{{{0.5, 1, 3, u""}}}},
        {{{{0.5, 0, 0, u"=="}}}},
        {{{{0.5, 2, 2, u"~~"}}}},
        {{{{0.5, 1, 0, u"\n"}}}},
        {{{{0.0, 0, 0, u"x"}}}},
        {{{{0.0, 0, 0, u"*"}}}},
        {{{{0.0, 0, 1, u""}}}},
        {{{{0.0, 0, 0, u"`"}}}},
        {{{{1.0, 0, 0, u"*"}}}},
        {{{{1.0, 0, 0, u"x"}}}},
        {{{{0.3, 0, 0, u"`"}, {0.8, 0, 0, u"`"}}}}, // two changes before one pass
        {{{{0.3, 0, 1, u""}, {0.8, 0, 1, u""}}}},
        {{{x}, {x}, {{0.5, 0, 2, u""}}}}, // typed on, and taken back
        // A code span closed right before a delimiter: the closing mark lies where the delimiter after it was
        // styled, and the two must stay apart.
        {{{{0.5, 4, 0, u"`"}}}, {{0.5, 0, 0, u"= `b"}}},
    };
    RunAttributes attributes;
    for (const char* piece : {"**a*", "`a", "**[[x ", "*a**b* ~~c~~ ==d== `e` [[f]] ", "*a* ", "`a` b "})
        for (const bool caretOnLine : {true, false})
            for (const bool into : {false, true}) {
                const QString unit = QString::fromUtf8(piece);
                const int units = 600 / int(unit.size());
                TextStorage storage(unit.repeated(units), attributes.base());
                for (size_t step = 0; step < steps.size(); ++step) {
                    // What puts each pass back, in the order the passes went.
                    std::vector<std::vector<std::pair<TextRange, QString>>> undo;
                    std::optional<LineAttributeComposer> composer;
                    auto check = [&](const std::string& when) {
                        styleInto(storage, *composer, caretOnLine, into);
                        LineAttributeComposer freshComposer(attributes);
                        TextStorage fresh(storage.string(), attributes.base());
                        styleInto(fresh, freshComposer, caretOnLine);
                        const std::string context = std::string(piece) + (caretOnLine ? " caret" : "")
                            + (into ? " into" : "") + " step " + std::to_string(step) + " " + when;
                        ASSERT_EQ(storage.paragraphCount(), fresh.paragraphCount()) << context;
                        for (int p = 0; p < storage.paragraphCount(); ++p) {
                            const auto& got = storage.paragraphRuns(p);
                            const auto& want = fresh.paragraphRuns(p);
                            ASSERT_EQ(got.size(), want.size()) << context << " line " << p;
                            for (size_t r = 0; r < got.size(); ++r) {
                                ASSERT_EQ(got[r].length, want[r].length) << context << " line " << p << " run " << r;
                                ASSERT_TRUE(withoutDelimiterRange(got[r].attributes)
                                    == withoutDelimiterRange(want[r].attributes))
                                    << context << " line " << p << " run " << r;
                            }
                        }
                        ASSERT_EQ(delimiterRuns(storage), delimiterRuns(fresh)) << context;
                    };
                    auto apply = [&](const Pass& pass) {
                        // Applied from the last so the earlier positions hold.
                        std::vector<std::pair<TextRange, QString>> back;
                        for (auto it = pass.rbegin(); it != pass.rend(); ++it) {
                            const int at
                                = std::min(int(it->unit * units) * int(unit.size()) + it->offset, storage.length());
                            const QString insert = QString::fromUtf16(it->insert);
                            back.insert(back.begin(), {{at, int(insert.size())}, storage.string().mid(at, it->remove)});
                            storage.replaceCharacters({at, it->remove}, insert);
                        }
                        undo.push_back(std::move(back));
                    };
                    apply(steps[step].setup);
                    composer.emplace(attributes);
                    styleInto(storage, *composer, caretOnLine, into);
                    for (const Pass& pass : steps[step].passes) {
                        apply(pass);
                        check("done");
                    }
                    for (auto pass = undo.rbegin(); pass != undo.rend(); ++pass) {
                        int shift = 0;
                        for (const auto& [range, text] : *pass) {
                            storage.replaceCharacters({range.location + shift, range.length}, text);
                            shift += int(text.size()) - range.length;
                        }
                        check("undone");
                    }
                }
            }
}

// A delimiter typed right before one that is handed back as it was styled lands on the range that one was styled
// with: the two must stay two delimiter runs, as a fresh composition has them.
TEST(LineAttributeComposer, ADelimiterTypedBeforeAKeptOneStaysApartFromIt)
{
    RunAttributes attributes;
    const QString pad = QStringLiteral("*p* ").repeated(40);
    const std::pair<const char*, const char*> edits[]
        = {{"= `b", "= `b`"}, {"b  `", "b  ``"}, {"~aa =a `", "~aa =a ``"}};
    for (const auto& [before, after] : edits)
        for (const bool caretOnLine : {true, false})
            for (const bool into : {false, true}) {
                TextStorage storage(pad + QString::fromUtf8(before) + pad, attributes.base());
                LineAttributeComposer composer(attributes);
                styleInto(storage, composer, caretOnLine, into);
                storage.replaceCharacters({int(pad.size()), int(strlen(before))}, QString::fromUtf8(after));
                styleInto(storage, composer, caretOnLine, into);
                LineAttributeComposer freshComposer(attributes);
                TextStorage fresh(storage.string(), attributes.base());
                styleInto(fresh, freshComposer, caretOnLine);
                EXPECT_EQ(delimiterRuns(storage), delimiterRuns(fresh)) << after << (caretOnLine ? " caret" : "");
                EXPECT_EQ(storage.paragraphRuns(0).size(), fresh.paragraphRuns(0).size()) << after;
            }
}
