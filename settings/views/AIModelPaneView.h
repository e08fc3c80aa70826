#pragma once
#include "design/ColorScheme.h"
#include "providers/OpenRouterProvider.h"
#include "services/PrefsTypes.h"
#include "settings/AIModelPaneLayout.h"

#include <QWidget>
#include <functional>

namespace tollvane {

// The AI model pane as drawn: one titled card per group of the rows the layout gives, the engine rows with their
// radio, chips and where-tag, the host's detail under the open engine, the cloud problem line, the legal notice,
// the intensity segments and the tones per kind of application. Holds nothing: every click leaves through a
// callback and the host builds the pane again from its state. Main thread.
class AIModelPaneView : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        QList<AIModelPaneLayout::Row> rows;
        AIModelPaneLayout::Facts facts;
        ProviderConnectionTest::State cloudTestState = ProviderConnectionTest::Idle {};
        QString intensity; // the stored raw value
        AppToneProfiles toneProfiles;
        bool aiEnabled = true;
    };
    struct Callbacks {
        std::function<void(const QString& engine)> onPickEngine;
        std::function<void(AIModelPaneLayout::CloudProblemAction)> onProblemAction;
        std::function<void(AppCategory, CleanupTone)> onSetTone;
        std::function<void(const QString& raw)> onSetIntensity;
        std::function<void()> onToggleTone;
        std::function<QWidget*(const QString& engine, QWidget* parent)> engineDetail;
    };

    AIModelPaneView(Inputs inputs, Callbacks callbacks, ColorScheme scheme, QWidget* parent = nullptr);

    // The tone row's summary: "All Standard", or how many kinds of application have another tone.
    static QString toneSummary(const AppToneProfiles& profiles);
    QWidget* engineRow(const QString& id) const; // object name "engineRow.<id>"
    QWidget* groupCard(AIModelPaneLayout::Row::Group group) const;

private:
    QWidget* makeRow(const AIModelPaneLayout::Row& row, QWidget* parent);
    QWidget* makeEngineRow(const QString& id, QWidget* parent);
    QWidget* makeIntensityRow(QWidget* parent);
    QWidget* makeToneRow(bool expanded, QWidget* parent);
    QWidget* makeToneCategoryRow(AppCategory category, QWidget* parent);

    Inputs m_in;
    Callbacks m_cb;
    ColorScheme m_scheme;
};

// The legal notice under the Claude Code engine; empty for any other engine.
class EngineLegalNotice : public QWidget {
    Q_OBJECT
public:
    EngineLegalNotice(const QString& engine, ColorScheme scheme, QWidget* parent = nullptr);
};

} // namespace tollvane
