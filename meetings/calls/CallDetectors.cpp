#include "meetings/calls/CallDetectors.h"

namespace tollvane {

std::optional<HuddleDetector::Effect> HuddleDetector::update(
    const CallSourceSet& running, bool /*isRecording*/, bool promptVisible, bool cameraActive)
{
    confidence = running.isEmpty() ? Confidence::none : cameraActive ? Confidence::strong : Confidence::weak;
    const CallSource s = state.source;
    switch (state.kind) {
    case Kind::idle:
        if (const std::optional<CallSource> p = CallSources::pick(running))
            return offer(*p);
        return std::nullopt;
    case Kind::prompting:
        if (running.contains(s)) {
            // A prompt the busy bar keeps hidden waits; only what the user could see counts towards its expiry.
            if (!promptVisible)
                return std::nullopt;
            if (++promptTicks < promptExpiryTicks)
                return std::nullopt;
            state = State::of(Kind::ignored, s);
            lastDismissal = Dismissal {s, Dismissal::Reason::expired, promptTicks};
            promptTicks = 0;
            return Effect {EffectKind::dismissPrompt, s};
        }
        state = State::idle();
        lastDismissal = Dismissal {s, Dismissal::Reason::sourceEnded, promptTicks};
        promptTicks = 0;
        return Effect {EffectKind::dismissPrompt, s};
    case Kind::ignored:
        if (!running.contains(s))
            state = State::idle();
        return std::nullopt;
    case Kind::capturing:
        if (running.contains(s)) {
            capturingMissCount = 0;
            return std::nullopt;
        }
        if (++capturingMissCount < captureEndMisses)
            return std::nullopt;
        state = State::idle();
        capturingMissCount = 0;
        return Effect {EffectKind::stopCapture, s};
    }
    return std::nullopt;
}

std::optional<HuddleDetector::Effect> HuddleDetector::accept()
{
    if (state.kind != Kind::prompting)
        return std::nullopt;
    state = State::of(Kind::capturing, state.source);
    capturingMissCount = 0;
    promptTicks = 0;
    return Effect {EffectKind::startCapture, state.source};
}

void HuddleDetector::ignore()
{
    if (state.kind != Kind::prompting)
        return;
    state = State::of(Kind::ignored, state.source);
    promptTicks = 0;
}

void HuddleDetector::captureStopped()
{
    if (state.kind != Kind::capturing)
        return;
    state = State::of(Kind::ignored, state.source);
    capturingMissCount = 0;
}

HuddleDetector::Effect HuddleDetector::offer(CallSource source)
{
    state = State::of(Kind::prompting, source);
    capturingMissCount = 0;
    promptTicks = 0;
    lastDismissal.reset();
    return Effect {EffectKind::prompt, source};
}

std::optional<MeetingBoundaryDetector::Effect> MeetingBoundaryDetector::update(const CallSourceSet& running)
{
    if (state.kind == Kind::idle)
        return std::nullopt;
    const CallSource t = state.tracked;
    if (state.kind == Kind::boundarySuspect && running.contains(t)) {
        state = {Kind::capturing, t, 0};
        return Effect {EffectKind::resume, std::nullopt};
    }
    if (const std::optional<CallSource> other = CallSources::pick(running, t)) {
        state = {};
        return Effect {EffectKind::split, other};
    }
    if (state.kind == Kind::capturing) {
        if (!running.contains(t))
            state = {Kind::boundarySuspect, t, 0};
        return std::nullopt;
    }
    if (state.ticks + 1 > graceTicks) {
        state = {};
        return Effect {EffectKind::split, std::nullopt};
    }
    ++state.ticks;
    return std::nullopt;
}

} // namespace tollvane
