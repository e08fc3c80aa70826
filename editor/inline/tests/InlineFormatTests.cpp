#include "editor/inline/InlineFormat.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tollvane;
using MT = InlineFormat::MarkerType;

namespace {

// Text with the selection between « and »; the result in the same notation, or "<none>".
QString run(const QString& marked, const std::function<std::optional<InlineFormat::Replacement>(QString, TextRange)>& op)
{
    const int start = int(marked.indexOf(u'«'));
    const int end = int(marked.indexOf(u'»')) - 1;
    QString text = marked;
    text.remove(u'«').remove(u'»');
    const auto r = op(text, TextRange::fromBounds(start, end));
    if (!r)
        return u"<none>"_qs;
    text.replace(r->range.location, r->range.length, r->replacementText);
    text.insert(r->selectedRangeAfter.end(), u'»');
    text.insert(r->selectedRangeAfter.location, u'«');
    return text;
}

QString toggle(const char16_t* marked, MT type)
{
    return run(QString::fromUtf16(marked), [&](QString t, TextRange r) { return InlineFormat::toggle(t, r, type); });
}

} // namespace

TEST(InlineFormat, Toggle)
{
    const struct {
        const char16_t* before;
        MT type;
        const char16_t* after;
    } cases[] = {
        {u"a «word» b", MT::bold, u"a **«word»** b"},
        {u"a **«word»** b", MT::bold, u"a «word» b"},
        {u"a « word » b", MT::bold, u"a  **«word»**  b"},
        {u"a «  » b", MT::bold, u"<none>"},
        {u"a «» b", MT::bold, u"<none>"},
        {u"«one\ntwo»", MT::bold, u"<none>"},
        {u"«word\n»x", MT::bold, u"**«word»**\nx"},
        {u"**«word»**", MT::italic, u"*«word»*"},
        {u"*«word»*", MT::bold, u"***«word»***"},
        {u"«**word**»", MT::bold, u"**«**word**»**"},
        {u"`«x»`", MT::code, u"«x»"},
        {u"~~«x»~~", MT::strikethrough, u"«x»"},
        {u"a «x» b", MT::highlight, u"a ==«x»== b"},
        {u"«x»**", MT::bold, u"**«x»****"},
        {u"a «😀» b", MT::italic, u"a *«😀»* b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toggle(c.before, c.type), QString::fromUtf16(c.after)) << QString::fromUtf16(c.before).toStdString();
    EXPECT_FALSE(InlineFormat::toggle(u"abc", TextRange(2, 5), MT::bold));
    EXPECT_FALSE(InlineFormat::toggle(u"abc", TextRange(-1, 2), MT::bold));
}

TEST(InlineFormat, RawValues)
{
    for (MT type : InlineFormat::allTypes)
        EXPECT_EQ(InlineFormat::fromRawValue(InlineFormat::rawValue(type)), type);
    EXPECT_FALSE(InlineFormat::fromRawValue(u"Bold"));
}

TEST(InlineFormat, IsURL)
{
    EXPECT_TRUE(InlineFormat::isURL(u"  https://example.org/a\n"));
    EXPECT_TRUE(InlineFormat::isURL(u"http://"));
    EXPECT_FALSE(InlineFormat::isURL(u"HTTP://example.org"));
    EXPECT_FALSE(InlineFormat::isURL(u"https://example.org/a b"));
    EXPECT_FALSE(InlineFormat::isURL(u"ftp://example.org"));
    EXPECT_FALSE(InlineFormat::isURL(u""));
}

TEST(InlineFormat, LinkWrap)
{
    const auto wrap = [](const char16_t* marked) {
        return run(QString::fromUtf16(marked),
            [](QString t, TextRange r) { return InlineFormat::linkWrap(t, r, u"https://a.example"); });
    };
    EXPECT_EQ(wrap(u"see «docs» now"), u"see [docs](«https://a.example») now");
    EXPECT_EQ(wrap(u"see « docs » now"), u"see  [docs](«https://a.example»)  now");
    EXPECT_EQ(wrap(u"«two\nlines»"), u"[two\nlines](«https://a.example»)");
    EXPECT_EQ(wrap(u"« »"), u"<none>");
}
