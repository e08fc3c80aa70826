#pragma once
#include <QColor>
#include <QImage>
#include <algorithm>
#include <cstdlib>

namespace tollvane::test {

// Share of pixels whose channels differ by more than a quarter of their range; 1 for images of other sizes.
inline double differingShare(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 1.0;
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            if (std::max({std::abs(p.red() - q.red()), std::abs(p.green() - q.green()), std::abs(p.blue() - q.blue())})
                > 64)
                ++differing;
        }
    return double(differing) / double(a.width() * a.height());
}

} // namespace tollvane::test
