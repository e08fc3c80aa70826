// Fuzz entry for the note readers: the scan's UTF-8 decoder against Qt's, the frontmatter block and its keys, the
// status reader, body replacement, the task fold with the date phrases, the task-line grammar and the checkbox edits.
// Each input is one note text.
#include "platform/datadetect/DateDetector.h"
#include "tasks/ActionItem.h"
#include "testing/fuzz/FuzzCheck.h"
#include "vault/FrontmatterBlock.h"
#include "vault/VaultFrontmatter.h"
#include "vault/VaultScan.h"
#include "vault/VaultTaskFold.h"

#include <QStringDecoder>
#include <QTimeZone>
#include <cstdint>

using namespace tollvane;
using tollvane::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringDecoder qt(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString expected = qt(bytes);
    QString decoded;
    const bool valid = VaultLibrary::decodeUtf8(bytes, decoded);
    require(valid == !qt.hasError(), "the scan's decoder accepts what Qt's accepts");
    require(!valid || decoded == expected, "the scan's decoder reads what Qt's reads");

    const FrontmatterBlock block = FrontmatterBlock::locate(text);
    require(block.contentBegin <= block.contentEnd || !block.present, "block bounds");
    require(block.bodyBegin <= text.size(), "body start");
    const VaultLibrary::Front front = VaultLibrary::parseFrontmatter(text);
    (void)VaultLibrary::frontmatterStatus(text);
    const QString body = VaultLibrary::body(text);
    const QStringList lines = text.split(QLatin1Char('\n'));
    require(VaultLibrary::bodyStartLine(lines) <= lines.size(), "body start line");

    // Replacing the body keeps the frontmatter as read and gives back the new body.
    const QString replaced = VaultLibrary::replacingBody(text, QStringLiteral("fuzz body"));
    if (block.present) {
        require(VaultLibrary::parseFrontmatter(replaced) == front, "frontmatter survives a body replacement");
        require(VaultLibrary::body(replaced) == QStringLiteral("fuzz body"), "replaced body reads back");
    }

    static const QDateTime now(QDate(2026, 3, 11), QTime(9, 0), QTimeZone::utc());
    const auto tasks = VaultLibrary::foldTasks(body, QStringLiteral("T"), QStringLiteral("f"),
        QStringLiteral("/v/f/T.md"), true, VaultLibrary::sharedDateDetector(), now);
    const QList<qsizetype> boxes = VaultLibrary::checkboxLineIndices(body.split(QLatin1Char('\n')));
    // Each resolve splits the whole body, so only the first tasks are checked one by one; the batch toggle of all
    // of them must match the same toggles made one after another.
    constexpr int kChecked = 64;
    QList<VaultLibrary::CheckboxRequest> requests;
    for (const auto* list : {&tasks.open, &tasks.done}) {
        for (const SourcedTask& t : *list) {
            require(t.checkboxOrdinal < boxes.size(), "ordinal in range");
            if (t.checkboxOrdinal < 0 || requests.size() >= kChecked)
                continue;
            require(VaultLibrary::resolveCheckboxOrdinal(body, t.rawLine, t.checkboxOrdinal) == t.checkboxOrdinal,
                "a folded task is found again at its ordinal");
            requests.append({t.rawLine, t.checkboxOrdinal});
        }
    }
    // Stale requests too: a line moved to another ordinal, and one no longer there.
    if (!requests.isEmpty()) {
        requests.append({requests.first().expectedLine, int(boxes.size())});
        requests.append({QStringLiteral("- [ ] gone"), 0});
    }
    QString oneByOne = body;
    QList<bool> found;
    for (const auto& request : requests) {
        const auto ordinal = VaultLibrary::resolveCheckboxOrdinal(oneByOne, request.expectedLine, request.scanOrdinal);
        found.append(ordinal.has_value());
        if (ordinal)
            oneByOne = *VaultLibrary::togglingCheckbox(oneByOne, *ordinal, QStringLiteral("2026-03-11"));
    }
    const auto batch = VaultLibrary::togglingCheckboxes(body, requests, QStringLiteral("2026-03-11"));
    require(batch.first == oneByOne && batch.second == found, "a batch of toggles equals the toggles one by one");
    for (int ordinal = 0; ordinal <= boxes.size() && ordinal < 64; ++ordinal) {
        const auto toggled = VaultLibrary::togglingCheckbox(body, ordinal, QStringLiteral("2026-03-11"));
        require(toggled.has_value() == (ordinal < boxes.size()), "toggle exactly the existing ordinals");
        if (toggled)
            require(toggled->count(QLatin1Char('\n')) == body.count(QLatin1Char('\n')), "toggle keeps the lines");
    }

    // The grammar: whatever parses renders to a line that parses again, ticked the same way.
    for (const QString& line : lines) {
        const auto parsed = ActionItem::parseLine(line);
        if (!parsed)
            continue;
        const auto again = ActionItem::parseLine(parsed->first.renderLine(parsed->second));
        require(again.has_value() && again->second == parsed->second, "a rendered task line parses");
        (void)VaultLibrary::stampedDone(line, QStringLiteral("2026-03-11"));
        (void)VaultLibrary::unstampedDone(line);
    }
    return 0;
}
