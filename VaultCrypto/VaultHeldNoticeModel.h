#pragma once
#include "foundation/NotificationCenter.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace tollvane {

// When the notice of phone notes held back from a plaintext vault shows: at least one held, and not dismissed
// for this very count. Pure.
struct VaultHeldNoticePlan {
    static QString signature(int heldCount) { return QStringLiteral("held:%1").arg(heldCount); }
    static bool shouldShow(int heldCount, const std::optional<QString>& dismissedSignature);
};

// The held count of the last import sweep and the user's dismissal ("vaultHeldNoticeDismissedSignature").
// Refreshes its count when a sweep finishes or the lock session is resolved. Main thread.
class VaultHeldNoticeModel : public QObject {
    Q_OBJECT
public:
    static constexpr const char* dismissedSignatureKey = "vaultHeldNoticeDismissedSignature";
    static constexpr const char* importSweepDidFinish = "tollvaneVaultImportSweepDidFinish";

    explicit VaultHeldNoticeModel(QObject* parent = nullptr);

    int heldCount() const { return m_heldCount; }
    const std::optional<QString>& dismissedSignature() const { return m_dismissedSignature; }
    bool isShown() const { return VaultHeldNoticePlan::shouldShow(m_heldCount, m_dismissedSignature); }
    void dismiss();

    // Where the count comes from: the phone import sweep's last held count; 0 until one is installed.
    static void setHeldCountSource(std::function<int()> source);

signals:
    void changed();

private:
    void refreshCount();

    int m_heldCount = 0;
    std::optional<QString> m_dismissedSignature;
    NotificationObservation m_sweepFinished;
    NotificationObservation m_sessionResolved;
};

} // namespace tollvane
