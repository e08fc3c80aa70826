#pragma once
// What the view benchmarks share: settling the event loop, waiting for a first paint that really happened,
// the window views open in, scrolling page by page, and the minimum statistic.
#include <QApplication>
#include <QScrollBar>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace tollvane::bench {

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
