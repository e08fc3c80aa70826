// The paste stage of a dictation, from the hand-over to the paster to the text in the target's field: a
// private X server with openbox, the paste target application in a process of its own, XTest keys and the X11
// clipboard; in place (the target still in front) and with the target brought back from behind our window.
// The release-to-text figure of the whole dictation waits for the dictation controller.
#include "dictation/delivery/Paster.h"
#include "dictation/delivery/tests/target/PasteTargetProcess.h"
#include "platform/paste/ClipboardHandoff.h"
#include "platform/windows/X11SyntheticKeys.h"
#include "platform/windows/X11Workspace.h"
#include "testing/PrivateXServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tollvane;

namespace {

struct Figures {
    double median = 0, p95 = 0, worst = 0;
};

Figures figures(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    if (ms.empty())
        return {};
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.95))], ms.back()};
}

bool spin(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    return done();
}

} // namespace

int main(int argc, char** argv)
{
    test::PrivateXServer server({.windowManager = true});
    if (!server.started()) {
        std::fprintf(stderr, "paste bench: no private X server: %s\n", qPrintable(server.error()));
        return 1;
    }
    qputenv("DISPLAY", server.display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("XDG_SESSION_TYPE", "x11");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

    X11Workspace workspace(X11Connection::open(nullptr, nullptr));
    X11SyntheticKeys keys(X11Connection::open(nullptr, nullptr));
    ClipboardHandoff clipboard;
    PasteTargetTracker tracker(workspace, ApplicationIdentity::selfBundleId());
    tracker.start();
    Paster paster(tracker, keys, clipboard);
    test::PasteTargetProcess editor(server.display(), QStringLiteral("Editor"));
    if (!editor.started()) {
        std::fprintf(stderr, "paste bench: %s\n", qPrintable(editor.error()));
        return 1;
    }

    auto measure = [&](const char* label, const std::function<void()>& before) {
        std::vector<double> toText, toKeys;
        QString expected = editor.text();
        for (int i = 0; i < runs; ++i) {
            before();
            const QString piece = QStringLiteral(" Sentence number %1 of the paste bench.").arg(i);
            expected += piece;
            QElapsedTimer timer;
            timer.start();
            std::optional<double> keysAt;
            paster.paste(piece, QStringLiteral("Editor"), [&](PasteOutcome outcome) {
                if (outcome.pasted())
                    keysAt = double(timer.nsecsElapsed()) / 1e6;
            });
            if (!spin([&] { return editor.text() == expected; }, 5000)) {
                std::fprintf(stderr, "paste bench: %s run %d never reached the field\n", label, i);
                return;
            }
            toText.push_back(double(timer.nsecsElapsed()) / 1e6);
            toKeys.push_back(keysAt.value_or(0));
            spin([&] { return paster.clipboardRestored().has_value(); }, 3000);
        }
        const Figures text = figures(toText), key = figures(toKeys);
        std::printf("%-28s runs %3d  keys posted: median %6.1f ms  |  text in field: median %6.1f ms, p95 %6.1f "
                    "ms, worst %6.1f ms\n",
            label, runs, key.median, text.median, text.p95, text.worst);
    };

    std::printf("paste stage (private Xvfb + openbox, XTest, X11 clipboard)\n");
    measure("in place", [] {});
    test::PasteTargetProcess ours(server.display(), QStringLiteral("Tollvane"));
    measure("refocus from our window", [&] {
        const QList<RunningApplication> own = workspace.runningApplications(QStringLiteral("Tollvane"));
        if (!own.isEmpty())
            workspace.activate(own.first());
        spin(
            [&] {
                const std::optional<RunningApplication> front = workspace.frontmostApplication();
                return front && front->bundleId == QStringLiteral("Tollvane");
            },
            3000);
    });
    return 0;
}
