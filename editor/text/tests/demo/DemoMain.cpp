// A window with a Markdown note on the text layer: syntax hidden on lines without the caret, editable.
// --screenshot <file.png> renders the window once, saves it and quits (for checking under Xvfb).
#include "editor/text/tests/demo/MarkdownDemoView.h"

#include <QApplication>
#include <QTimer>

using namespace tollvane;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    demo::MarkdownDemoView view;
    view.setWindowTitle(QStringLiteral("Text layer demo"));
    view.setMarkdown(QStringLiteral("# A note on the text layer\n"
                                    "Markdown syntax stays in the text: **bold words** and [[Linked note]] hide "
                                    "their marks on every line but the caret's.\n"
                                    "\n"
                                    "## Second heading\n"
                                    "Move the caret onto a line to see its **syntax** and [[links]] come back.\n"
                                    "### Third level\n"
                                    "Type anywhere; only the edited paragraph is laid out again.\n"));
    view.resize(640, 420);
    view.show();
    const QStringList args = app.arguments();
    const int shot = int(args.indexOf(QStringLiteral("--screenshot")));
    if (shot >= 0 && shot + 1 < args.size()) {
        const QString path = args.at(shot + 1);
        QTimer::singleShot(200, &view, [&view, path] {
            view.setFocus();
            view.setSelectedRange(TextRange(view.textStorage().paragraphFullRange(3).location + 3, 0));
            view.insertText(QStringLiteral("Edited "));
            view.flushPendingLayout();
            view.grab().save(path);
            QApplication::quit();
        });
    }
    return app.exec();
}
