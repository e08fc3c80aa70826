#include "window/palette/views/CommandPaletteView.h"
#include "window/palette/tests/PaletteTestDocs.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::test;

TEST(CommandPaletteView, Placeholder)
{
}
