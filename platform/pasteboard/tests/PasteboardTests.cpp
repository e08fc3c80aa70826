#include "platform/pasteboard/ClipboardPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <gtest/gtest.h>

using namespace tollvane;

TEST(ClipboardPasteboard, ReplacesTheClipboardWithOnePlainString)
{
    ClipboardPasteboard pasteboard;
    auto* rich = new QMimeData;
    rich->setHtml(QStringLiteral("<b>old</b>"));
    rich->setText(QStringLiteral("old"));
    QGuiApplication::clipboard()->setMimeData(rich);

    pasteboard.clearContents();
    EXPECT_EQ(pasteboard.string(), std::nullopt);
    pasteboard.setString(QStringLiteral("Ship it — ünïcode ✓\nsecond line"));
    EXPECT_EQ(pasteboard.string(), QStringLiteral("Ship it — ünïcode ✓\nsecond line"));
    const QMimeData* now = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(now, nullptr);
    EXPECT_FALSE(now->hasHtml());
}
