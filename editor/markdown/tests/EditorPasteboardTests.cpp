#include "editor/markdown/EditorPasteboard.h"
#include "testing/FakeHttpServer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QMimeData>
#include <QTextDocument>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

QByteArray encoded(const char* format)
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

TEST(EditorPasteboard, HtmlIsReadWithoutFetchingRemoteResources)
{
    test::FakeHttpServer server;
    QMimeData data;
    data.setHtml(QStringLiteral("<p>Hello <b>world</b><img src=\"%1\"></p><link rel=stylesheet href=\"%2\">")
                     .arg(server.url(QStringLiteral("/tracker.png")).toString(),
                         server.url(QStringLiteral("/style.css")).toString()));
    const auto document = EditorPasteboard::attributed(data);
    ASSERT_TRUE(document);
    EXPECT_TRUE(document->toPlainText().startsWith(QStringLiteral("Hello world")));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(); // give a stray request every chance to arrive
    EXPECT_EQ(server.requestCount(), 0);
}

TEST(EditorPasteboard, RichAndPlainReadings)
{
    QMimeData empty;
    empty.setHtml(QStringLiteral("<p></p>"));
    EXPECT_FALSE(EditorPasteboard::attributed(empty)); // no text: nothing to paste
    QMimeData text;
    text.setText(QStringLiteral("plain"));
    EXPECT_FALSE(EditorPasteboard::attributed(text));
    EXPECT_EQ(EditorPasteboard::draggedText(text), QStringLiteral("plain"));
    QMimeData html;
    html.setHtml(QStringLiteral("<i>only</i> html"));
    EXPECT_EQ(EditorPasteboard::draggedText(html), QStringLiteral("only html"));
    EXPECT_EQ(EditorPasteboard::draggedText(QMimeData()), std::nullopt);
}

TEST(EditorPasteboard, ImagesBecomePng)
{
    const QByteArray png = encoded("PNG");
    QMimeData asPng;
    asPng.setData(QStringLiteral("image/png"), png);
    EXPECT_EQ(EditorPasteboard::pngData(asPng), png); // unchanged bytes

    QMimeData asBmp;
    asBmp.setData(QStringLiteral("image/bmp"), encoded("BMP"));
    const auto converted = EditorPasteboard::pngData(asBmp);
    ASSERT_TRUE(converted);
    EXPECT_TRUE(converted->startsWith("\x89PNG"));
    EXPECT_EQ(QImage::fromData(*converted).size(), QSize(4, 3));

    QMimeData broken;
    broken.setData(QStringLiteral("image/bmp"), "not an image");
    EXPECT_EQ(EditorPasteboard::pngData(broken), std::nullopt);
}

TEST(EditorPasteboard, FileUrlsOfADrag)
{
    QMimeData clipping;
    clipping.setText(QStringLiteral("just text"));
    EXPECT_EQ(EditorPasteboard::fileURLs(clipping), std::nullopt);
    QMimeData none;
    none.setUrls({});
    EXPECT_EQ(EditorPasteboard::fileURLs(none), std::nullopt);
    QMimeData mixed;
    mixed.setUrls({QUrl(QStringLiteral("https://example.org/a")), QUrl::fromLocalFile(QStringLiteral("/tmp/a.png"))});
    EXPECT_EQ(EditorPasteboard::fileURLs(mixed), QList<QUrl>({QUrl::fromLocalFile(QStringLiteral("/tmp/a.png"))}));
}
