#include "window/main/views/NoteSharePdf.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

namespace tollvane {

QByteArray NoteSharePdf::render(const QString& markdown, const QString& title)
{
    const QString trimmed = title.trimmed();
    QTextDocument doc;
    doc.setMarkdown(trimmed.isEmpty() ? markdown : QStringLiteral("# ") + trimmed + QStringLiteral("\n\n") + markdown);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageLayout(QPageLayout(QPageSize(QSizeF(612, 792), QPageSize::Point), QPageLayout::Portrait,
        QMarginsF(54, 54, 54, 54), QPageLayout::Point));
    writer.setResolution(72);
    doc.setPageSize(QSizeF(612 - 108, 792 - 108));
    doc.print(&writer);
    buffer.close();
    return out;
}

} // namespace tollvane
