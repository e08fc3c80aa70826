#pragma once
#include <QImage>
#include <QRect>
#include <QString>
#include <gtest/gtest.h>

namespace tollvane::test {

// Share of pixels whose red, green or blue differs by more than `threshold` (of 255); 1 when the sizes differ.
double differingShare(const QImage& a, const QImage& b, int threshold = 64);

// The bounds of the pixels darker than `gray` (of 255): where a drawing landed and which way it points.
QRect inkBounds(const QImage& image, int gray = 200);

// Whether `shot` matches the image stored at `sourceRelativePath` (from the checkout's root): at most `tolerance`
// of its pixels may differ. Antialiasing differs a little between FreeType builds and font hinting between
// machines; a layout or painting fault moves whole glyphs or cells. On a mismatch the shot is kept in a temporary
// folder and the message names it. With TOLLVANE_UPDATE_SCREENSHOTS set the shot is stored as the new image
// instead (look at it before committing it).
::testing::AssertionResult matchesStoredImage(const QImage& shot, const QString& sourceRelativePath, double tolerance);

} // namespace tollvane::test
