// A note of one long paragraph opened right after prose of its size while a search is active, as the note page
// does it when the notes list's search keeps finding in the next note: in the editor with find over the whole
// paragraph, one key typed in it (its restyle, relayout, repaint and the find's re-map), and in the reader with
// find over the paragraph and with find only on the title (where the paragraph is styled as inline Markdown).
// Each shape is timed at N and 2N characters beside prose of the same size.
// Usage: bench_long_paragraph [--chars=N] [shape name substring or =shape name...]
#include "bench/PathologicalNotes.h"
#include "bench/text/ViewBench.h"
#include "editor/textview/MarkdownTextView.h"
#include "window/notepage/views/NoteFindController.h"
#include "window/notereader/views/NoteReaderView.h"
#include "window/notereader/views/ReaderBlockLoader.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

using namespace tollvane;
using namespace tollvane::bench;

namespace {

constexpr int viewWidth = 800;
constexpr int viewHeight = 600;
const QString title = QStringLiteral("Zephyr");

// The page's find debounce, run when the bench says so (inside the timed span).
class ManualClock : public NotePageClock {
public:
    Token after(int, std::function<void()> work) override
    {
        m_work[++m_next] = std::move(work);
        return m_next;
    }
    void cancel(Token token) override { m_work.erase(token); }
    void flush()
    {
        while (!m_work.empty()) {
            auto work = std::move(m_work.begin()->second);
            m_work.erase(m_work.begin());
            work();
        }
    }

private:
    Token m_next = 0;
    std::map<Token, std::function<void()>> m_work;
};

void paintOf(QWidget* widget)
{
    PaintCounter counter;
    widget->update();
    bench::waitForPaint(widget, counter);
}

double msSince(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Work an open leaves for the event loop after its first paint: a zero timer beats on every pass of the loop, so a
// gap between two beats is one stretch the main thread was held. Ends after 100 ms without a gap over 0.5 ms.
struct AfterPaint {
    double work = 0;
    double longest = 0;
};

AfterPaint afterPaint()
{
    AfterPaint out;
    QElapsedTimer clock;
    clock.start();
    double last = 0, quietSince = 0;
    QTimer beat;
    beat.setInterval(0);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const double now = msSince(clock), gap = now - last;
        last = now;
        if (gap > 0.5) {
            out.work += gap;
            out.longest = std::max(out.longest, gap);
            quietSince = now;
        }
    });
    beat.start();
    while (msSince(clock) - quietSince < 100 && msSince(clock) < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return out;
}

struct Shape {
    std::string name;
    std::string piece;
    QString query; // matches all over the paragraph
};

int chars = pathologicalChars;

QString noteText(const Shape& shape, int times)
{
    const QString piece = QString::fromStdString(shape.piece);
    return u"# "_qs + title + u"\n"_qs + piece.repeated(times * chars / int(piece.size()));
}

struct EditorFigures {
    double open = 0;
    double key = 0;
    double keyWithoutFind = 0;
    AfterPaint after;
};

EditorFigures editorRow(const Shape& shape, const Shape& before, int times)
{
    ManualClock clock;
    MarkdownTextView editor(&hostWindow(viewWidth, viewHeight));
    editor.setGeometry(0, 0, viewWidth, viewHeight);
    NoteFindController find(clock,
        {.editorLayout = [] { return true; },
            .draftText = [&] { return editor.text(); },
            .readerBlocks = [] { return QList<QString>(); },
            .changed = [&] { editor.setFindHighlight(find.editorHighlight()); },
            .focusField = {}});
    editor.setText(noteText(before, times));
    editor.show();
    paintOf(editor.textView().viewport());
    find.refine(shape.query);
    settle();

    EditorFigures out;
    QElapsedTimer timer;
    timer.start();
    find.setPendingSeed(shape.query);
    editor.setText(noteText(shape, times));
    find.bodyChanged();
    paintOf(editor.textView().viewport());
    out.open = msSince(timer);
    out.after = afterPaint();

    DropAwareTextView& view = editor.textView();
    view.setFocus();
    // The middle piece, at the same place within it at every size: the kind of line the key lands on is the same.
    const int pieceLength = int(QString::fromStdString(shape.piece).size());
    const int pieces = times * chars / pieceLength;
    const int at = int(noteText(shape, 0).size()) + pieces / 2 * pieceLength + pieceLength / 2;
    view.setSelectedRange({at, 0});
    view.scrollRangeToVisible({at, 0});
    settle();
    clock.flush();
    settle();
    // The fastest of a few keys, each typed and deleted in turn.
    const auto keys = [&] {
        double fastest = 1e18;
        bool insert = true;
        for (int k = 0; k < 4; ++k) {
            timer.restart();
            QKeyEvent press(QEvent::KeyPress, insert ? Qt::Key_X : Qt::Key_Backspace, Qt::NoModifier,
                insert ? QStringLiteral("x") : QString());
            QApplication::sendEvent(&view, &press);
            find.draftEdited();
            clock.flush();
            paintOf(view.viewport());
            fastest = std::min(fastest, msSince(timer));
            insert = !insert;
            settle();
        }
        return fastest;
    };
    out.key = keys();
    find.close();
    settle();
    out.keyWithoutFind = keys();
    return out;
}

struct ReaderFigures {
    double open = 0;
    AfterPaint after;
};

ReaderFigures readerOpen(const Shape& shape, const Shape& before, int times, const QString& query)
{
    ManualClock clock;
    NoteReaderView reader(&hostWindow(viewWidth, viewHeight));
    reader.setGeometry(0, 0, viewWidth, viewHeight);
    QString body;
    NoteFindController find(clock,
        {.editorLayout = [] { return false; },
            .draftText = [] { return QString(); },
            .readerBlocks = [&] { return ReaderFindBlocks::resolve(body, false); },
            .changed = [&] { reader.setFind(find.model()); },
            .focusField = {}});
    reader.show();
    const auto load = [&](const QString& text) {
        const int before = reader.rebuildCount();
        static int id = 0;
        body = text;
        reader.setNote(QString::number(++id), text);
        find.bodyChanged();
        while (reader.loader().isParsing() || reader.rebuildCount() == before)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        for (QWidget* row : reader.rowWidgets())
            paintOf(row);
    };
    load(noteText(before, times));
    find.refine(query);
    settle();
    QElapsedTimer timer;
    timer.start();
    find.setPendingSeed(query);
    load(noteText(shape, times));
    ReaderFigures out {msSince(timer), {}};
    out.after = afterPaint();
    return out;
}

struct Row {
    std::string label;
    std::string shape;
    std::map<int, double> ms; // by times
};

void printRows(const std::vector<Row>& rows)
{
    std::printf("\n%-26s %-22s %10s %10s %8s %10s %10s  %s\n", "row", "input", "N ms", "2N ms", "2N / N", "N/prose",
        "2N/prose", "goal: 2N/N <= 2.2x, <= 2x prose");
    std::map<std::string, const Row*> prose;
    for (const Row& r : rows)
        if (r.shape == "prose")
            prose[r.label] = &r;
    for (const Row& r : rows) {
        const Row* p = prose.count(r.label) ? prose[r.label] : nullptr;
        if (!r.ms.count(1) || !r.ms.count(2) || !p)
            continue;
        const double n = r.ms.at(1), n2 = r.ms.at(2);
        const double growth = n2 / n;
        const double vsProse = n / p->ms.at(1), vsProse2 = n2 / p->ms.at(2);
        const bool met = growth <= 2.2 && vsProse <= 2 && vsProse2 <= 2;
        std::printf("%-26s %-22s %10.1f %10.1f %7.2fx %9.2fx %9.2fx  %s\n", r.label.c_str(), r.shape.c_str(), n, n2,
            growth, vsProse, vsProse2, met ? "met" : "MISSED");
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const Shape prose {"prose", "word ", QStringLiteral("w")};
    // What was open before: prose of other words, so that opening prose itself is an open and not the same text set again.
    const Shape before {"prose before", "text ", QStringLiteral("t")};
    std::vector<Shape> shapes {prose};
    for (const Pathological& p : pathological())
        shapes.push_back({p.name, p.piece, QString::fromStdString(p.piece.substr(0, 1)).trimmed()});
    for (Shape& s : shapes)
        if (s.query.isEmpty())
            s.query = QStringLiteral("-");
    std::vector<std::string> only;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--chars=", 0) == 0)
            chars = std::stoi(arg.substr(8));
        else
            only.push_back(arg);
    }
    const auto wanted = [&](const Shape& s) {
        if (s.name == "prose" || only.empty())
            return true;
        // "=name" asks for that shape alone, anything else for every shape whose name holds it.
        return std::any_of(only.begin(), only.end(), [&](const std::string& o) {
            return o.rfind("=", 0) == 0 ? s.name == o.substr(1) : s.name.find(o) != std::string::npos;
        });
    };
    std::printf("N = %d characters; each note opened right after prose of its size, find on the piece's first\n"
                "character (the reader's title row: find only on the title line above the paragraph)\n",
        chars);
    std::vector<Row> rows;
    for (const Shape& s : shapes) {
        if (!wanted(s))
            continue;
        Row open {"editor open, find", s.name, {}};
        Row key {"editor key, find", s.name, {}};
        Row bareKey {"editor key, no find", s.name, {}};
        Row reader {"reader open, find", s.name, {}};
        Row readerTitle {"reader open, title find", s.name, {}};
        for (const int times : {1, 2}) {
            const EditorFigures e = editorRow(s, before, times);
            open.ms[times] = e.open;
            key.ms[times] = e.key;
            bareKey.ms[times] = e.keyWithoutFind;
            const ReaderFigures r = readerOpen(s, before, times, s.query);
            const ReaderFigures rt = readerOpen(s, before, times, title);
            reader.ms[times] = r.open;
            readerTitle.ms[times] = rt.open;
            std::printf("%-22s %s: editor open %.1f ms, key %.1f ms (%.1f ms without find), reader %.1f ms, reader "
                        "title %.1f ms\n",
                s.name.c_str(), times == 1 ? "N " : "2N", e.open, e.key, e.keyWithoutFind, reader.ms[times],
                readerTitle.ms[times]);
            std::printf("%-22s     after the first paint, work / longest slice: editor %.1f / %.1f ms, reader %.1f / "
                        "%.1f ms, reader title %.1f / %.1f ms\n",
                "", e.after.work, e.after.longest, r.after.work, r.after.longest, rt.after.work, rt.after.longest);
            std::fflush(stdout);
            settle();
        }
        for (Row* r : {&open, &key, &bareKey, &reader, &readerTitle})
            rows.push_back(*r);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.label < b.label; });
    printRows(rows);
    return 0;
}
