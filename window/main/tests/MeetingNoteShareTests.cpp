// A saved meeting note shared as Markdown, the PDF's Markdown and a web page: read back, laid out, escaped, and
// refused when there is nothing to share.
#include "window/mainmodel/MeetingNoteShare.h"
#include "window/mainmodel/ShareNote.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tollvane;
using F = MeetingNoteShare::Format;

namespace {

const QString kSaved = "---\ntitle: \"Budget <review> & \\\"plan\\\"\"\ntype: meeting\napp: \"Zoom\"\n"
                       "attendees: [Ana, , Bo]\n---\n\n> **Heads up:** a callout\n\n## Summary\n\n"
                       "We set the budget with [[Finance|the finance team]] and [[Plan]]. "
                       "tollvane://open?x=1  Done.\n\n## Decisions\n\n- Ship Friday\n\n## Action items\n\n"
                       "- [ ] Send the deck @Ana\n\n## My notes\n\n# Big\n```sh\n# a shell comment\n```\n- typed\n\n"
                       "## Summary\n\nsecond summary\n\n## Transcript\n\nMe: hi\n\nThem: <ok>\n";

MeetingNoteShare::SavedNote saved(const QString& markdown = kSaved)
{
    return MeetingNoteShare::savedNote(markdown, "Fallback");
}

} // namespace

TEST(MeetingNoteShare, TheSavedNoteIsReadBackWithItsExtras)
{
    const MeetingNoteShare::SavedNote s = saved();
    EXPECT_EQ(s.note.title, "Budget <review> & \\\"plan\\\"");
    EXPECT_EQ(s.note.attendees, (QStringList {"Ana", "Bo"}));
    EXPECT_EQ(s.note.appName, "Zoom");
    EXPECT_EQ(s.note.decisions, QStringList {"Ship Friday"});
    ASSERT_EQ(s.note.actionItems.size(), 1u);
    EXPECT_EQ(s.note.transcript, "Me: hi\n\nThem: <ok>");
    // The callout above the sections is not an extra; a second summary is.
    EXPECT_EQ(s.extras,
        (QList<MeetingNoteShare::ExtraSection> {{"My notes", "# Big\n```sh\n# a shell comment\n```\n- typed"},
            {"Summary", "second summary"}}));

    struct Case {
        const char* name;
        QString markdown;
        QString title;
        QString transcript;
        QStringList attendees;
    };
    const QList<Case> cases {
        {"no sections: the body is the transcript", "---\ntitle: T\n---\n> note\nMe: hi\nThem: yo", "T",
            "Me: hi\nThem: yo", {}},
        {"a lone quote character stays", "---\ntitle: \"\n---\nx", "\"", "x", {}},
        {"no title: the fallback", "---\ntype: meeting\n---\nx", "Fallback", "x", {}},
        {"attendees without brackets", "---\nattendees: Ana, Bo\n---\nx", "Fallback", "x", {}},
    };
    for (const Case& c : cases) {
        const MeetingNoteShare::SavedNote read = saved(c.markdown);
        EXPECT_EQ(read.note.title, c.title) << c.name;
        EXPECT_EQ(read.note.transcript, c.transcript) << c.name;
        EXPECT_EQ(read.note.attendees, c.attendees) << c.name;
        EXPECT_TRUE(read.extras.isEmpty()) << c.name;
    }
}

TEST(MeetingNoteShare, MarkdownKeepsFencedLinesAndDropsLinks)
{
    const QString md = MeetingNoteShare::artifact(saved(), F::markdown, true).text();
    EXPECT_EQ(md,
        "# Budget <review> & \\\"plan\\\"\n\nAttendees: Ana, Bo\nApp: Zoom\n\n## Summary\n\n"
        "We set the budget with the finance team and Plan. Done.\n\n## Decisions\n\n- Ship Friday\n\n"
        "## Action items\n\n- [ ] Send the deck @Ana\n\n## Notes\n\n### My notes\n\n"
        "### Big\n```sh\n# a shell comment\n```\n- typed\n\n### Summary\n\nsecond summary\n\n"
        "## Transcript\n\nMe: hi\n\nThem: <ok>\n");
    EXPECT_EQ(MeetingNoteShare::demotedHeadings("# a\n## b\n#### c\n####### d\n#e\n~~~\n## kept\n~~~\n### f"),
        "### a\n#### b\n###### c\n####### d\n#e\n~~~\n## kept\n~~~\n##### f");
    EXPECT_EQ(MeetingNoteShare::plainText("a  b"), "a  b"); // no deep link: doubled spaces stay

    const auto pdf = MeetingNoteShare::artifact(saved(), F::pdf, false);
    EXPECT_EQ(pdf.uti, "com.adobe.pdf");
    EXPECT_TRUE(pdf.filename.endsWith(".pdf"));
    EXPECT_TRUE(pdf.text().startsWith("Attendees: Ana, Bo\n")) << pdf.text().toStdString();
    EXPECT_FALSE(pdf.text().contains("## Transcript")); // not polished: no transcript
    const auto only = MeetingNoteShare::artifact(saved("---\ntitle: T\n---\n## Summary\n\nS\n"), F::markdown, true);
    EXPECT_EQ(only.text(), "# T\n\n## Summary\n\nS\n");
    EXPECT_EQ(only.uti, "net.daringfireball.markdown");
    EXPECT_EQ(only.filename, "T.md");
}

TEST(MeetingNoteShare, TheWebPageEscapesWhatItShows)
{
    const auto page = MeetingNoteShare::artifact(saved(), F::webPage, true);
    const QString html = page.text();
    EXPECT_EQ(page.uti, "public.html");
    const QString title = "Budget &lt;review&gt; &amp; \\&quot;plan\\&quot;";
    EXPECT_TRUE(html.contains("<title>" + title + "</title>\n")) << html.toStdString();
    EXPECT_TRUE(html.contains("<h1>" + title + "</h1>\n"));
    EXPECT_TRUE(html.contains("<p class=\"meta\">\n<span>Attendees: Ana, Bo</span>\n<span>App: Zoom</span>\n</p>\n"));
    EXPECT_TRUE(html.contains("<h2>Action items</h2>\n<ul class=\"tasks\">\n<li>Send the deck @Ana</li>\n</ul>\n"));
    EXPECT_TRUE(html.contains("<h3>My notes</h3>\n<h3>Big</h3>\n<p>```sh</p>\n<h3>a shell comment</h3>\n"));
    EXPECT_TRUE(html.contains("<ul>\n<li>typed</li>\n</ul>\n"));
    EXPECT_TRUE(html.contains("<div class=\"talk\">\n<p>Me: hi</p>\n<p></p>\n<p>Them: &lt;ok&gt;</p>\n</div>\n"));
    EXPECT_TRUE(html.contains(".tasks li::before { content: \"\\2610\"; margin-right: 0.5rem; color: #8a8378; }\n"));
    EXPECT_TRUE(html.endsWith("</article>\n</body>\n</html>\n"));
    EXPECT_EQ(MeetingNoteShare::escaped("&amp; 'x'"), "&amp;amp; 'x'");
    const QString kept = MeetingNoteShare::artifact(saved("---\ntitle: T\n---\n## X\n\n#word\n####### seven\n"),
        F::webPage, true).text();
    EXPECT_TRUE(kept.contains("<h3>X</h3>\n<h3>word</h3>\n<p>####### seven</p>\n")) << kept.toStdString();
}

TEST(MeetingNoteShare, TheShareMenuUsesTheMeetingLayoutAndRefusesAnEmptyOne)
{
    const auto shared = std::get<ShareNote::Artifact>(ShareNote::prepare(kSaved, false, "Fallback", ShareNote::Format::markdown));
    EXPECT_EQ(shared.data, MeetingNoteShare::artifact(saved(), F::markdown, true).data);
    EXPECT_TRUE(shared.filename.endsWith(".md"));
    const QString titleOnly = "---\ntitle: T\ntype: meeting\nattendees: [Ana]\n---\n\n## Transcript\n\n";
    EXPECT_TRUE(MeetingNoteShare::artifact(saved(titleOnly + "  \n"), F::markdown, true).isEmptyBody);
    EXPECT_EQ(std::get<ShareNote::Reason>(ShareNote::prepare(titleOnly, false, "T",
                  ShareNote::Format::webPage)),
        ShareNote::Reason::emptyArtifact);
}
