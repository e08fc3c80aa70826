#include "testing/StoredImage.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cstdlib>

namespace tollvane::test {

double differingShare(const QImage& a, const QImage& b, int threshold)
{
    if (a.size() != b.size() || a.isNull())
        return 1.0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    qint64 differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        const QRgb* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const QRgb* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const int d = std::max({std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                std::abs(qBlue(p[col]) - qBlue(q[col]))});
            if (d > threshold)
                ++differing;
        }
    }
    return double(differing) / double(qint64(x.width()) * x.height());
}

QRect inkBounds(const QImage& image, int gray)
{
    QRect out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < gray)
                out |= QRect(x, y, 1, 1);
    return out;
}

::testing::AssertionResult matchesStoredImage(const QImage& shot, const QString& sourceRelativePath, double tolerance)
{
    const QString stored = sourcePath(sourceRelativePath);
    if (qEnvironmentVariableIsSet("TOLLVANE_UPDATE_SCREENSHOTS")) {
        QDir().mkpath(QFileInfo(stored).path());
        if (!shot.save(stored))
            return ::testing::AssertionFailure() << "could not store " << stored.toStdString();
        return ::testing::AssertionSuccess() << "stored " << stored.toStdString();
    }
    const QImage expected(stored);
    if (expected.isNull())
        return ::testing::AssertionFailure() << "missing " << stored.toStdString()
                                             << " (run with TOLLVANE_UPDATE_SCREENSHOTS=1 to store it)";
    if (shot.size() != expected.size())
        return ::testing::AssertionFailure() << "size " << shot.width() << "x" << shot.height() << ", stored "
                                             << expected.width() << "x" << expected.height();
    const double share = differingShare(shot, expected);
    if (share <= tolerance)
        return ::testing::AssertionSuccess();
    const QString actual = makeTempDir(QStringLiteral("shot")) + QLatin1Char('/') + QFileInfo(stored).fileName();
    shot.save(actual);
    return ::testing::AssertionFailure() << "differs from " << sourceRelativePath.toStdString() << " in "
                                         << share * 100 << "% of pixels; the shot is at " << actual.toStdString();
}

} // namespace tollvane::test
