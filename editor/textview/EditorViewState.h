#pragma once
#include "diagnostics/KeystrokeTrace.h"
#include "editor/textview/EditorPlanners.h"
#include "editor/textview/KeyChainPlanners.h"

#include <QLineF>
#include <QRectF>
#include <QSet>
#include <QString>
#include <optional>
#include <vector>

namespace tollvane {

class UndoManager;

// The editor text view's state between events, in one place: what its key chains and caret rules carry from one
// key to the next, the display settings its host gives, and the block chrome painted behind the text. The view
// owns one; its tools read and write it on the main thread.
struct EditorViewState {
    // The key chains and caret rules.
    QSet<int> collapsedToggles;
    QSet<int> collapsedHeadings;
    AutoformatHatch autoformatHatch;
    std::optional<int> composingDividerLine;
    KeystrokeTrace::EmitGate keystrokeTraceGate;
    ConcealedCaretSkip::Direction pendingCaretSkipDirection = ConcealedCaretSkip::Direction::none;
    bool isRedirectingSelection = false;
    bool isSlashMenuPasteInProgress = false;
    bool blockSelectionActive = false;
    UndoManager* pendingMergeUndoManager = nullptr;

    // Display settings.
    EditorMeasure::Mode pageLayoutMode = EditorMeasure::Mode::page;
    double trailingEmbedInsetHalf = 0;
    QString emptyBlockHintText = QStringLiteral("Type '/' for commands");
    bool showsHintInEveryEmptyBlock = false;
    bool showsHeadingGutterMarker = false;

    // Block chrome painted behind the text, in view coordinates: the hovered block's band, the selected blocks'
    // highlights (or the halos under a marquee) and the line where a dragged block would land.
    std::optional<QRectF> hoveredBlockBandFrame;
    std::vector<QRectF> blockSelectionHighlightFrames;
    std::optional<QLineF> blockDropLine;
};

} // namespace tollvane
