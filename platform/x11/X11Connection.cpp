#include "platform/x11/X11Connection.h"

#include <QMetaObject>
#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cstdlib>

namespace tollvane {

namespace {

struct KeyPair {
    int qt;
    unsigned keysym;
};

constexpr KeyPair namedKeys[] = {
    {Qt::Key_Escape, 0xff1b},
    {Qt::Key_Tab, 0xff09},
    {Qt::Key_Backspace, 0xff08},
    {Qt::Key_Return, 0xff0d},
    {Qt::Key_Enter, 0xff8d},
    {Qt::Key_Insert, 0xff63},
    {Qt::Key_Delete, 0xffff},
    {Qt::Key_Pause, 0xff13},
    {Qt::Key_Print, 0xff61},
    {Qt::Key_Home, 0xff50},
    {Qt::Key_End, 0xff57},
    {Qt::Key_Left, 0xff51},
    {Qt::Key_Up, 0xff52},
    {Qt::Key_Right, 0xff53},
    {Qt::Key_Down, 0xff54},
    {Qt::Key_PageUp, 0xff55},
    {Qt::Key_PageDown, 0xff56},
};

} // namespace

bool X11Connection::waylandSession()
{
    return qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

std::unique_ptr<X11Connection> X11Connection::open(const char* display, QString* error)
{
    auto set = [&](const QString& text) {
        if (error)
            *error = text;
        return nullptr;
    };
    const char* name = display ? display : std::getenv("DISPLAY");
    if (!name || !*name)
        return set(QStringLiteral("no X11 display (DISPLAY is not set)"));
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(name, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return set(QStringLiteral("the X11 display %1 does not answer").arg(QString::fromLocal8Bit(name)));
    }
    std::unique_ptr<X11Connection> x(new X11Connection);
    x->m_connection = connection;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    x->m_root = screens.data->root;

    if (!x->reloadKeyboardMap())
        return set(QStringLiteral("the X11 display sent no keyboard map"));

    x->m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection), QSocketNotifier::Read);
    QObject::connect(x->m_notifier.get(), &QSocketNotifier::activated, [raw = x.get()] { raw->readEvents(); });
    return x;
}

X11Connection::~X11Connection()
{
    m_notifier.reset();
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool X11Connection::readKeyboardMap(int* perKeycode, QList<unsigned>* keysyms) const
{
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, uint8_t(count)), nullptr);
    if (!mapping)
        return false;
    *perKeycode = mapping->keysyms_per_keycode;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping);
    const int length = xcb_get_keyboard_mapping_keysyms_length(mapping);
    keysyms->clear();
    keysyms->reserve(length);
    for (int i = 0; i < length; ++i)
        keysyms->append(symbols[i]);
    std::free(mapping);
    return true;
}

bool X11Connection::reloadKeyboardMap()
{
    m_minKeycode = xcb_get_setup(m_connection)->min_keycode;
    return readKeyboardMap(&m_perKeycode, &m_keysyms);
}

bool X11Connection::keyboardMapDiffers() const
{
    int perKeycode = 0;
    QList<unsigned> keysyms;
    return readKeyboardMap(&perKeycode, &keysyms) && (perKeycode != m_perKeycode || keysyms != m_keysyms);
}

QList<unsigned char> X11Connection::keycodesFor(unsigned keysym) const
{
    QList<unsigned char> codes;
    if (m_perKeycode <= 0)
        return codes;
    for (int i = 0; i * m_perKeycode < m_keysyms.size(); ++i) {
        if (m_keysyms[i * m_perKeycode] == keysym)
            codes.append(static_cast<unsigned char>(m_minKeycode + i));
    }
    return codes;
}

unsigned X11Connection::keysymFor(unsigned char keycode) const
{
    const int index = (int(keycode) - m_minKeycode) * m_perKeycode;
    return index >= 0 && index < m_keysyms.size() ? m_keysyms[index] : 0;
}

void X11Connection::setEventHandler(std::function<void(const void*)> handler)
{
    m_handler = std::move(handler);
}

bool X11Connection::isBroken() const
{
    return xcb_connection_has_error(m_connection) != 0;
}

unsigned X11Connection::atom(const char* name)
{
    const QByteArray key(name);
    if (const auto it = m_atoms.constFind(key); it != m_atoms.constEnd())
        return *it;
    xcb_intern_atom_reply_t* reply
        = xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(key.size()), name), nullptr);
    const unsigned value = reply ? reply->atom : 0;
    std::free(reply);
    if (value)
        m_atoms.insert(key, value);
    return value;
}

void X11Connection::readQueuedEventsSoon()
{
    if (m_readScheduled)
        return;
    m_readScheduled = true;
    QMetaObject::invokeMethod(
        m_notifier.get(), [this] { readEvents(); }, Qt::QueuedConnection);
}

void X11Connection::readEvents()
{
    m_readScheduled = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        if (m_handler)
            m_handler(event);
        std::free(event);
    }
    // A server that went away leaves the descriptor readable for ever: stop listening.
    if (isBroken())
        m_notifier->setEnabled(false);
}

unsigned X11Connection::keysymForQtKey(int key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return unsigned('a' + (key - Qt::Key_A));
    if (key >= 0x20 && key <= 0x7e)
        return unsigned(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return 0xffbe + unsigned(key - Qt::Key_F1);
    for (const KeyPair& pair : namedKeys) {
        if (pair.qt == key)
            return pair.keysym;
    }
    return 0;
}

int X11Connection::qtKeyForKeysym(unsigned keysym)
{
    if (keysym >= 'a' && keysym <= 'z')
        return Qt::Key_A + int(keysym - 'a');
    if (keysym >= 0x20 && keysym <= 0x7e)
        return int(keysym);
    if (keysym >= 0xffbe && keysym <= 0xffbe + 34)
        return Qt::Key_F1 + int(keysym - 0xffbe);
    for (const KeyPair& pair : namedKeys) {
        if (pair.keysym == keysym)
            return pair.qt;
    }
    return 0;
}

Qt::KeyboardModifiers X11Connection::qtModifiers(unsigned state)
{
    Qt::KeyboardModifiers modifiers;
    if (state & XCB_MOD_MASK_SHIFT)
        modifiers |= Qt::ShiftModifier;
    if (state & XCB_MOD_MASK_CONTROL)
        modifiers |= Qt::ControlModifier;
    if (state & XCB_MOD_MASK_1)
        modifiers |= Qt::AltModifier;
    if (state & XCB_MOD_MASK_4)
        modifiers |= Qt::MetaModifier;
    return modifiers;
}

} // namespace tollvane
