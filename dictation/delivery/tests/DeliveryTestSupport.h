#pragma once
#include "platform/windows/SyntheticKeys.h"

#include <QList>

namespace tollvane::test {

// Paste keys that record what was posted (where no X server takes them), and can be made to fail.
class RecordingKeys final : public SyntheticKeys {
public:
    bool isAvailable() const override { return available; }
    QString unavailableReason() const override { return available ? QString() : reason; }
    std::optional<QString> postPaste(PasteChord chord) override
    {
        if (!available)
            return reason;
        if (failure)
            return failure;
        posted.append(chord);
        if (onPost)
            onPost(chord);
        return std::nullopt;
    }

    bool available = true;
    QString reason = QStringLiteral("no keys here");
    std::optional<QString> failure;
    QList<PasteChord> posted;
    std::function<void(PasteChord)> onPost;
};

} // namespace tollvane::test
