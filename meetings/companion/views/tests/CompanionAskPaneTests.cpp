#include "meetings/companion/views/CompanionAskField.h"
#include "meetings/companion/views/CompanionAskPane.h"
#include "testing/QtPrinters.h"
#include "testing/TestEnv.h"

#include <QLineEdit>
#include <QKeyEvent>
#include <QCoreApplication>
#include <gtest/gtest.h>

namespace tollvane {
namespace {

TEST(CompanionAskPane, CitationStampsReadMinutesAndSeconds)
{
    struct Case {
        double seconds;
        QString stamp;
    };
    const Case cases[] = {{3725.9, "62:05"}, {-4, "00:00"}, {59.99, "00:59"}, {std::nan(""), "00:00"},
        {std::numeric_limits<double>::infinity(), "00:00"}};
    for (const Case& c : cases)
        EXPECT_EQ(CompanionAskPane::stampText(c.seconds), c.stamp) << c.seconds;
}

TEST(CompanionAskPane, EachTurnShowsOneOutcome)
{
    using O = CompanionAskThreadModel::Outcome;
    struct Case {
        const char* name;
        MeetingCompanionModel::AskTurn turn;
        O outcome;
        QString text;
    };
    const auto t = [](std::optional<QString> answer, bool failed, std::optional<QString> gated,
                       std::optional<QString> failure) {
        MeetingCompanionModel::AskTurn turn;
        turn.question = "Q";
        turn.answer = std::move(answer);
        turn.failed = failed;
        turn.gatedReason = std::move(gated);
        turn.failureText = std::move(failure);
        return turn;
    };
    const Case cases[] = {
        {"gated over an answer", t("A", false, "why", std::nullopt), O::gated, "why"},
        {"answer over a failure", t("**A**\n- b", true, std::nullopt, std::nullopt), O::answered, "**A**\n- b"},
        {"failure with its line", t(std::nullopt, true, std::nullopt, "Sign in"), O::failed, "Sign in"},
        {"failure without", t(std::nullopt, true, std::nullopt, std::nullopt), O::failed,
            "Tollvane could not answer that from this meeting."},
        {"pending", t(std::nullopt, false, std::nullopt, std::nullopt), O::pending, ""},
        {"empty answer", t(QString(), false, std::nullopt, std::nullopt), O::answered, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompanionAskThreadModel::outcome(c.turn), c.outcome) << c.name;
        EXPECT_EQ(CompanionAskThreadModel::outcomeText(c.turn), c.text) << c.name;
    }
}

TEST(CompanionAskField, SendsTheTypedTextOnlyWhenNotBlank)
{
    CompanionAskField field;
    QStringList sent;
    QObject::connect(&field, &CompanionAskField::send, [&](const QString& text) { sent << text; });
    const auto pressReturn = [&] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(field.lineEdit(), &press);
    };
    CompanionFooterPlan plan;
    plan.fieldAction = CompanionFooterPlan::FieldAction::whatDidIMiss;
    field.setPlan(plan);
    EXPECT_FALSE(field.showsSendButton());
    field.setText(" \n ");
    pressReturn();
    EXPECT_EQ(sent.count(), 0);
    plan.fieldAction = CompanionFooterPlan::FieldAction::send;
    field.setPlan(plan);
    EXPECT_TRUE(field.showsSendButton());
    field.setText("  budget? ");
    pressReturn();
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(sent.at(0), "  budget? ");
    EXPECT_EQ(field.text(), "  budget? "); // the caller clears it
}

} // namespace
} // namespace tollvane
