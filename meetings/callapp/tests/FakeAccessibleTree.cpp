// A small accessible application on a D-Bus, for the mute probe's tests: it serves the AT-SPI registry's root
// (listing itself as the one application) and an application tree read from a JSON file, as a toolkit's bridge
// does. Usage: tollvane_test_atspi_tree <bus address> <tree.json>; prints "ready" once both names are on the bus.
// A node: {"name", "description", "help", "role", "states": [bit numbers], "children": [nodes]}; the file holds
// {"windows": [nodes]}.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

namespace {

struct ChildRef {
    QString service;
    QDBusObjectPath path;
};

QDBusArgument& operator<<(QDBusArgument& arg, const ChildRef& ref)
{
    arg.beginStructure();
    arg << ref.service << ref.path;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, ChildRef& ref)
{
    arg.beginStructure();
    arg >> ref.service >> ref.path;
    arg.endStructure();
    return arg;
}

} // namespace

Q_DECLARE_METATYPE(ChildRef)

namespace {

const QString kRoot = QStringLiteral("/org/a11y/atspi/accessible/root");

struct Node {
    QJsonObject props;
    QList<int> children;
};

class Tree final : public QDBusVirtualObject {
public:
    // The registry lists `app` as its one child; the application serves `nodes`, node 0 its root.
    Tree(QList<Node> nodes, QString childService)
        : m_nodes(std::move(nodes))
        , m_childService(std::move(childService))
    {
    }
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const int at = indexOf(message.path());
        if (at < 0)
            return false;
        const Node& node = m_nodes.at(at);
        const QString member = message.member();
        QDBusMessage reply;
        if (member == QLatin1String("GetChildren")) {
            QList<ChildRef> refs;
            for (int child : node.children)
                refs.append(m_childService.isEmpty() ? ChildRef {connection.baseService(), QDBusObjectPath(pathOf(child))}
                                                     : ChildRef {m_childService, QDBusObjectPath(kRoot)});
            reply = message.createReply(QVariant::fromValue(refs));
        } else if (member == QLatin1String("GetState")) {
            QList<uint> words {0, 0};
            for (const QJsonValue& bit : node.props.value("states").toArray())
                words[bit.toInt() / 32] |= 1U << (bit.toInt() % 32);
            reply = message.createReply(QVariant::fromValue(words));
        } else if (member == QLatin1String("GetRoleName")) {
            reply = message.createReply(node.props.value("role").toString());
        } else if (member == QLatin1String("Get")) {
            const QString name = message.arguments().value(1).toString();
            reply = message.createReply(QVariant::fromValue(QDBusVariant(property(node, name))));
        } else if (member == QLatin1String("GetAll")) {
            QVariantMap all;
            for (const char* name : {"Name", "Description", "HelpText"})
                all.insert(QString::fromLatin1(name), property(node, QString::fromLatin1(name)));
            reply = message.createReply(QVariant::fromValue(all));
        } else {
            return false;
        }
        connection.send(reply);
        return true;
    }

private:
    static QString pathOf(int index) { return index == 0 ? kRoot : QStringLiteral("/org/a11y/atspi/accessible/n%1").arg(index); }
    int indexOf(const QString& path) const
    {
        if (path == kRoot)
            return 0;
        bool ok = false;
        const int i = path.section(u'/', -1).mid(1).toInt(&ok);
        return ok && i > 0 && i < m_nodes.size() ? i : -1;
    }
    static QVariant property(const Node& node, const QString& name)
    {
        const char* key = name == QLatin1String("Name") ? "name" : name == QLatin1String("Description") ? "description" : "help";
        return node.props.value(QString::fromLatin1(key)).toString();
    }

    QList<Node> m_nodes;
    QString m_childService;
};

void flatten(const QJsonObject& object, QList<Node>& nodes)
{
    const int at = int(nodes.size());
    nodes.append({object, {}});
    for (const QJsonValue& child : object.value("children").toArray()) {
        nodes[at].children.append(int(nodes.size()));
        flatten(child.toObject(), nodes);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    qDBusRegisterMetaType<ChildRef>();
    qDBusRegisterMetaType<QList<ChildRef>>();
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::ReadOnly))
        return 3;
    QJsonObject application {{"role", "application"}, {"name", "fake call"}};
    application.insert("children", QJsonDocument::fromJson(file.readAll()).object().value("windows"));
    QList<Node> nodes;
    flatten(application, nodes);

    const QString address = QString::fromLocal8Bit(argv[1]);
    QDBusConnection appBus = QDBusConnection::connectToBus(address, QStringLiteral("fake-app"));
    QDBusConnection registryBus = QDBusConnection::connectToBus(address, QStringLiteral("fake-registry"));
    Tree tree(nodes, {});
    Tree registry({Node {{{"role", "desktop frame"}}, {1}}, Node {}}, appBus.baseService());
    if (!appBus.registerVirtualObject(QStringLiteral("/org/a11y/atspi/accessible"), &tree, QDBusConnection::SubPath)
        || !registryBus.registerVirtualObject(
            QStringLiteral("/org/a11y/atspi/accessible"), &registry, QDBusConnection::SubPath)
        || !registryBus.registerService(QStringLiteral("org.a11y.atspi.Registry")))
        return 4;
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}
