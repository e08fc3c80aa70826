#include "platform/windows/Workspace.h"
#include "platform/windows/X11Workspace.h"

namespace tollvane {

namespace {

class UnavailableWorkspace final : public Workspace {
public:
    explicit UnavailableWorkspace(QString reason)
        : m_reason(std::move(reason))
    {
    }
    bool isAvailable() const override { return false; }
    QString unavailableReason() const override { return m_reason; }
    std::optional<RunningApplication> frontmostApplication() const override { return std::nullopt; }
    QList<RunningApplication> runningApplications(const QString&) const override { return {}; }
    bool activate(const RunningApplication&) override { return false; }
    std::optional<QString> focusedWindowTitle(qint64) const override { return std::nullopt; }
    QStringList windowTitles(qint64) const override { return {}; }

private:
    QString m_reason;
};

} // namespace

std::unique_ptr<Workspace> Workspace::createForSession()
{
    // Under Wayland, X11 sees only the windows of other X11 clients: the front application would often be wrong.
    if (X11Connection::waylandSession())
        return std::make_unique<UnavailableWorkspace>(
            QStringLiteral("This is a Wayland session: the application in front cannot be known."));
    QString error;
    std::unique_ptr<X11Connection> x = X11Connection::open(nullptr, &error);
    if (!x)
        return std::make_unique<UnavailableWorkspace>(
            QStringLiteral("The application in front cannot be known: %1.").arg(error));
    return std::make_unique<X11Workspace>(std::move(x));
}

} // namespace tollvane
