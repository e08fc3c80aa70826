// The copilot panel's streamed answer: the live extractor fed a 60,000-character answer in 4-character chunks,
// beside the same answer in one chunk and beside parsing the finished reply whole; and one streamed preview landing
// in a 200-row chat, through the controller, the transcript's model and a repaint of the list.
#include "copilot/answer/AgentAnswerStream.h"
#include "copilot/panel/CopilotPanelController.h"
#include "copilot/views/CopilotPanelView.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QCoreApplication>
#include <benchmark/benchmark.h>

using namespace tollvane;

namespace {

QString longAnswer()
{
    const QString sentence = QStringLiteral("We decided to take the night train to Vienna, \"and\" to book early. ");
    QString text;
    while (text.size() < 60000)
        text += sentence;
    text.truncate(60000);
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("answer"), text}}).toJson(QJsonDocument::Compact));
}

void BM_AnswerStream(benchmark::State& state)
{
    const QString reply = longAnswer();
    const int chunk = int(state.range(0));
    for (auto _ : state) {
        AgentAnswerStream stream;
        for (qsizetype at = 0; at < reply.size(); at += chunk)
            stream.append(QStringView(reply).mid(at, chunk));
        benchmark::DoNotOptimize(stream.text().size());
    }
}
BENCHMARK(BM_AnswerStream)->Arg(4)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_AnswerParsedWhole(benchmark::State& state)
{
    const QByteArray reply = longAnswer().toUtf8();
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(reply).object().value(QStringLiteral("answer")).toString().size());
}
BENCHMARK(BM_AnswerParsedWhole)->Unit(benchmark::kMillisecond);

void BM_PreviewIn200Rows(benchmark::State& state)
{
    CopilotAgentEngine::Request live;
    CopilotPanelController::Done end;
    CopilotPanelController controller([&](CopilotAgentEngine::Request request, CopilotTurnContext context, auto done) {
        live = std::move(request);
        end = std::move(done);
        return context.cancellation;
    });
    // 100 exchanges answered, then one reply that streams.
    for (int i = 0; i < 100; ++i) {
        controller.send(QStringLiteral("Question %1 about the trip to Zürich?").arg(i));
        end(QStringLiteral("Answer %1: we take the night train, and we book the hotel by the lake early.").arg(i));
    }
    controller.send(QStringLiteral("And the way back?"));
    CopilotPanelView panel(controller, ColorScheme::light, false);
    panel.resize(360, 700);
    panel.show();
    QCoreApplication::processEvents();
    QString text = QStringLiteral("In Zürich we decided");
    for (auto _ : state) {
        text += QStringLiteral(" more");
        live.partialAnswer(text);
        panel.transcript()->viewport()->repaint();
    }
    state.counters["rows"] = double(controller.session().turns.size());
}
BENCHMARK(BM_PreviewIn200Rows)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
