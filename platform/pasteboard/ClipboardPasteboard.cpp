#include "platform/pasteboard/ClipboardPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace tollvane {

namespace {
std::shared_ptr<Pasteboard> g_general;
} // namespace

void ClipboardPasteboard::clearContents()
{
    if (auto* clipboard = QGuiApplication::clipboard())
        clipboard->clear(QClipboard::Clipboard);
}

void ClipboardPasteboard::setString(const QString& text)
{
    if (auto* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text, QClipboard::Clipboard);
}

std::optional<QString> ClipboardPasteboard::string() const
{
    auto* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return std::nullopt;
    const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

Pasteboard& Pasteboard::general()
{
    if (!g_general)
        g_general = std::make_shared<ClipboardPasteboard>();
    return *g_general;
}

void Pasteboard::setGeneral(std::shared_ptr<Pasteboard> pasteboard)
{
    g_general = std::move(pasteboard);
}

} // namespace tollvane
