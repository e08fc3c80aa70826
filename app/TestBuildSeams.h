#pragma once

#include <QDateTime>
#include <QObject>

#include <functional>
#include <optional>

namespace tollvane {

// What a test build of the program (app/testbuild) sets from its environment before the application starts. The
// shipped program never links that code, so every member stays empty there and no variable of a test changes what
// it does with keys, tokens or recordings. A new seam: a member here, read where the program decides, set in
// app/testbuild/TestBuildHooks.cpp.
struct TestBuildSeams {
    // The meeting controller's clock (its idle nudge and pause), in place of the wall's.
    std::function<QDateTime()> meetingClock;
    // The wall seconds a meeting's Stop gives the decodes still running before their previews stand in.
    std::optional<double> meetingStopDecodeSeconds;
    // Runs once the application has started (the test build's widget map).
    std::function<void(QObject* application)> applicationStarted;

    static TestBuildSeams& shared();
};

} // namespace tollvane
