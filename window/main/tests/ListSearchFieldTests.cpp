#include "testing/TestEnv.h"
#include "vault/browser/NotesListSearch.h"
#include "vault/browser/VaultBrowserModel.h"
#include "window/main/views/ListSearchField.h"
#include "window/nav/WindowNav.h"

#include <QLayout>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

// A list search answered by hand: the list it gives answers `answered` until the test answers another query.
class HeldSearch : public NotesListSearch {
public:
    VaultDocsView hits(const VaultDocs&, const QString&, const std::optional<QString>&, qint64, NoteSortMode) override
    {
        return {};
    }
    std::optional<QString> matchContext(const VaultDoc&, const QString&, qint64) override { return std::nullopt; }
    void setResultsReady(std::function<void()> ready) override { m_ready = std::move(ready); }
    std::optional<QString> answeredQuery() const override { return answered; }
    void answer(const QString& query)
    {
        answered = query;
        m_ready();
    }
    QString answered;

private:
    std::function<void()> m_ready;
};

} // namespace

TEST(ListSearchField, SaysASearchRunsWhileTheListStillAnswersAnEarlierOne)
{
    VaultBrowserModel model;
    auto held = std::make_unique<HeldSearch>();
    HeldSearch& search = *held;
    model.installSearch(std::move(held));
    WindowNav nav(model);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::light ? "light" : "dark");
        ListSearchField field(scheme, model, nav);
        QTest::keyClicks(field.lineEdit(), "harbour");
        EXPECT_FALSE(field.busy()) << "not for the first moment";
        ASSERT_TRUE(test::waitFor([&] { return field.busy(); }));
        EXPECT_EQ(field.lineEdit()->accessibleDescription(), QStringLiteral("Searching…"));

        search.answer(QStringLiteral("harb")); // an earlier key's answer
        EXPECT_TRUE(field.busy());
        search.answer(QStringLiteral("harbour"));
        EXPECT_FALSE(field.busy());
        EXPECT_TRUE(field.lineEdit()->accessibleDescription().isEmpty());

        // Emptied, or only spaces, there is nothing to wait for.
        QTest::keyClicks(field.lineEdit(), " x");
        ASSERT_TRUE(test::waitFor([&] { return field.busy(); }));
        field.lineEdit()->selectAll();
        QTest::keyClicks(field.lineEdit(), "  ");
        EXPECT_FALSE(field.busy());
        search.answer(QString());
        model.setSearch(QString());
    }
}

// The text starts after the magnifier and its spacing, and the field grows to its largest width when given room.
TEST(ListSearchField, KeepsItsTextClearOfTheMagnifier)
{
    VaultBrowserModel model;
    WindowNav nav(model);
    ListSearchField field(ColorScheme::light, model, nav);
    EXPECT_EQ(field.sizeHint(), QSize(220, 24));
    for (const int width : {field.minimumSizeHint().width(), 220}) {
        field.resize(width, 24);
        field.layout()->activate();
        const QRect text = field.lineEdit()->geometry();
        EXPECT_GE(text.left(), 10 + 12 + 7) << width;
        EXPECT_LE(text.right(), width - 10) << width;
        EXPECT_GE(text.width(), field.lineEdit()->fontMetrics().horizontalAdvance(QStringLiteral("Search"))) << width;
    }
}
