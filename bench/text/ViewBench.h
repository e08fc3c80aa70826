#pragma once
// What the view benchmarks share: settling the event loop, waiting for a first paint that really happened,
// the window views open in, scrolling page by page, the minimum statistic and the Markdown note they open.
#include <QApplication>
#include <QStringList>
#include <QScrollBar>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace tollvane::bench {

// A Markdown note of `lineCount` lines cycling through every block kind the editor styles; `withEmbed` adds an
// image embed line to the cycle.
inline QString markdownBenchNote(int lineCount, bool withEmbed)
{
    QStringList pattern {
        "# Heading %1",
        "This paragraph has **bold words** and a [[Linked note %1]] in a sentence that runs on for a while.",
        "- A list item with a little text, number %1",
        "- [ ] A task to do %1",
        "- [x] A task done %1",
        "",
        "## Section %1",
        "A longer paragraph wraps over several lines of the column: it talks about the weekly review, the plan for "
        "the editor, the way **concealment** hides syntax and why the layer lays out paragraphs one by one, %1.",
        "| Name | Value |",
        "|---|---|",
        "| row %1 | `code` |",
        "",
        "```",
        "let value = %1;",
        "```",
        "> A quote with [[Another link]] in it",
        "1. First numbered",
        "2. Second numbered",
        "Closing paragraph of block %1 with ordinary prose and no marks at all in it.",
    };
    if (withEmbed)
        pattern.insert(pattern.indexOf(QStringLiteral("1. First numbered")), QStringLiteral("![[picture.png]]"));
    const int n = int(pattern.size());
    QStringList lines;
    lines.reserve(lineCount);
    for (int i = 0; i < lineCount; ++i)
        lines << QString(pattern[i % n]).replace(QStringLiteral("%1"), QString::number(i / n));
    return lines.join(QLatin1Char('\n'));
}

inline void settle()
{
    QApplication::processEvents();
    QApplication::processEvents();
}

// Counts paint events of a widget.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

inline void waitForPaint(QWidget* viewport, PaintCounter& counter)
{
    viewport->installEventFilter(&counter);
    for (int i = 0; i < 100 && counter.paints == 0; ++i)
        QApplication::processEvents();
    viewport->removeEventFilter(&counter);
}

// The window notes open in, as the main window hosts its note page: it exists before a note is opened.
inline QWidget& hostWindow(int width, int height)
{
    static QWidget* host = [&] {
        auto* w = new QWidget;
        w->resize(width, height);
        w->show();
        settle();
        return w;
    }();
    return *host;
}

// Scrolls a page per iteration from a third of the way down, at paragraphs never laid out before.
template<class View> void scrollPages(benchmark::State& state, View& view)
{
    QScrollBar* bar = view.verticalScrollBar();
    const int page = view.viewport()->height();
    bar->setValue(bar->maximum() / 3);
    settle();
    for (auto _ : state) {
        int next = bar->value() + page;
        if (next >= bar->maximum())
            next = bar->maximum() / 3;
        bar->setValue(next);
        settle();
    }
}

inline double minimum(const std::vector<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}

} // namespace tollvane::bench
