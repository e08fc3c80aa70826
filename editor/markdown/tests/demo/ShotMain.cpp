// Renders the demo note in the editor and saves the view as a PNG: shot <output.png> <caret line>.
// Run on a real display (the screenshot tests start a private Xvfb for it).
#include "editor/markdown/EditorCoordinator.h"
#include "editor/markdown/tests/demo/DemoNote.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>

using namespace tollvane;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <output.png> <caret line>\n", argv[0]);
        return 2;
    }
    TextView view;
    view.resize(560, 900);
    view.setTextContainerInset(QSizeF(24, 16));
    view.setBackgroundColor(Qt::white);
    view.setString(demo::demoNote());
    EditorCoordinator coordinator(view);
    coordinator.setEmbedImageResolver(
        [](QStringView name) { return name == u"diagram.png" ? demo::demoDiagram() : QImage(); });
    coordinator.setResolvers(
        [](QStringView name) {
            return name == u"diagram.png" ? std::optional<QSizeF>(QSizeF(240, 120)) : std::nullopt;
        },
        [](QStringView title) { return title == u"Editor plan"; });
    view.show();
    QApplication::processEvents();
    coordinator.columnWidthMayHaveChanged();
    const int line = std::atoi(argv[2]);
    view.setSelectedRange(TextRange(view.textStorage().paragraphContentRange(line).location, 0));
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    view.clearFocus(); // no caret blink in the picture
    QApplication::processEvents();
    view.flushPendingLayout();
    const QImage shot = view.grab().toImage();
    return shot.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
