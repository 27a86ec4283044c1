#include "TextInjectionAccessibility_p.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>

#include <atspi/atspi.h>

#include <memory>

namespace {

Q_LOGGING_CATEGORY(lcInjectionAccessibility, "vozozodod.injection.accessibility")

// A hung application must not hold up the injection: every call on the bus
// gives up after this long (the longer one for an application still starting).
constexpr int callTimeoutMs = 800;
constexpr int startupTimeoutMs = 1500;
// Bounds on the search for the focused element: an application that answers
// slowly must not turn the walk into a long wait of many short ones.
constexpr int nodeBudget = 4000;
constexpr int depthLimit = 64;
constexpr int searchDeadlineMs = 2000;

struct Walk
{
    int budget = nodeBudget;
    QDeadlineTimer deadline{searchDeadlineMs};
    bool exhausted() const { return budget < 0 || deadline.hasExpired(); }
};

struct GObjectDeleter
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GRef = std::unique_ptr<T, GObjectDeleter>;

// Receives a GError from a call, logs it for developers and frees it.
class CallError
{
public:
    ~CallError() { g_clear_error(&m_error); }
    GError **out()
    {
        g_clear_error(&m_error);
        return &m_error;
    }
    bool failed(const char *what)
    {
        if (!m_error)
            return false;
        qCDebug(lcInjectionAccessibility) << what << "failed:" << m_error->message;
        return true;
    }

private:
    GError *m_error = nullptr;
};

QMutex &busMutex()
{
    static QMutex mutex;
    return mutex;
}

GMainContext *busContext = nullptr;

// The library's connection gets a main context of its own, drained only by
// the thread holding busMutex(): left on the default context, the GUI
// thread's event loop would dispatch its messages concurrently with our calls.
bool ensureConnected()
{
    static bool connected = false;
    static bool unavailable = false;
    if (connected || unavailable)
        return connected;
    const int status = atspi_init();
    if (status > 1) {
        qCDebug(lcInjectionAccessibility) << "no accessibility bus, status" << status;
        unavailable = true;
        return false;
    }
    busContext = g_main_context_new();
    atspi_set_main_context(busContext);
    atspi_set_timeout(callTimeoutMs, startupTimeoutMs);
    connected = true;
    return true;
}

void drainPendingMessages()
{
    for (int i = 0; i < 1000 && g_main_context_iteration(busContext, FALSE); ++i) {
    }
}

bool hasState(AtspiAccessible *node, AtspiStateType state)
{
    GRef<AtspiStateSet> states(atspi_accessible_get_state_set(node));
    return states && atspi_state_set_contains(states.get(), state);
}

GRef<AtspiAccessible> childAt(AtspiAccessible *node, int index)
{
    CallError error;
    GRef<AtspiAccessible> child(atspi_accessible_get_child_at_index(node, index, error.out()));
    if (error.failed("child"))
        return nullptr;
    return child;
}

int childCount(AtspiAccessible *node)
{
    CallError error;
    const int count = atspi_accessible_get_child_count(node, error.out());
    return error.failed("child count") ? 0 : count;
}

// Depth first through what is on screen; hidden subtrees can't hold the focus.
GRef<AtspiAccessible> focusedBelow(AtspiAccessible *node, int depth, Walk &walk)
{
    --walk.budget;
    if (walk.exhausted() || depth > depthLimit)
        return nullptr;
    const int count = childCount(node);
    for (int i = 0; i < count && !walk.exhausted(); ++i) {
        GRef<AtspiAccessible> child = childAt(node, i);
        if (!child)
            continue;
        GRef<AtspiStateSet> states(atspi_accessible_get_state_set(child.get()));
        if (!states)
            continue;
        if (atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED))
            return child;
        if (!atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING))
            continue;
        if (GRef<AtspiAccessible> found = focusedBelow(child.get(), depth + 1, walk))
            return found;
    }
    return nullptr;
}

GRef<AtspiAccessible> focusedElement(qint64 pid)
{
    GRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop)
        return nullptr;
    Walk walk;
    const int applications = childCount(desktop.get());
    for (int a = 0; a < applications && !walk.exhausted(); ++a) {
        GRef<AtspiAccessible> application = childAt(desktop.get(), a);
        if (!application)
            continue;
        if (pid > 0) {
            CallError error;
            const guint appPid = atspi_accessible_get_process_id(application.get(), error.out());
            if (error.failed("process id") || qint64(appPid) != pid)
                continue;
        }
        const int windows = childCount(application.get());
        for (int w = 0; w < windows && !walk.exhausted(); ++w) {
            GRef<AtspiAccessible> window = childAt(application.get(), w);
            if (!window || !hasState(window.get(), ATSPI_STATE_ACTIVE))
                continue;
            if (hasState(window.get(), ATSPI_STATE_FOCUSED))
                return window;
            if (GRef<AtspiAccessible> found = focusedBelow(window.get(), 1, walk))
                return found;
        }
    }
    return nullptr;
}

int characterCount(AtspiText *text)
{
    CallError error;
    const int count = atspi_text_get_character_count(text, error.out());
    return error.failed("character count") ? -1 : count;
}

QString textBetween(AtspiText *text, int start, int end)
{
    CallError error;
    gchar *utf8 = atspi_text_get_text(text, start, end, error.out());
    const QString result = error.failed("read back") ? QString() : QString::fromUtf8(utf8);
    g_free(utf8);
    return result;
}

void deleteBetween(AtspiEditableText *editable, int start, int end)
{
    CallError error;
    atspi_editable_text_delete_text(editable, start, end, error.out());
    error.failed("delete");
}

TextInjectionAccessibility::Result insertInto(AtspiAccessible *element, const QString &text)
{
    using Result = TextInjectionAccessibility::Result;
    CallError error;
    // Refused here: the bus itself would write into a password field.
    const AtspiRole role = atspi_accessible_get_role(element, error.out());
    if (error.failed("role"))
        return Result::refused;
    if (role == ATSPI_ROLE_PASSWORD_TEXT)
        return Result::passwordField;
    if (!hasState(element, ATSPI_STATE_EDITABLE))
        return Result::refused;
    GRef<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(element));
    GRef<AtspiText> readable(atspi_accessible_get_text_iface(element));
    if (!editable || !readable)
        return Result::refused;

    int position = atspi_text_get_caret_offset(readable.get(), error.out());
    if (error.failed("caret"))
        return Result::refused;
    int selectionStart = -1;
    int selectionEnd = -1;
    if (atspi_text_get_n_selections(readable.get(), error.out()) > 0) {
        if (AtspiRange *range = atspi_text_get_selection(readable.get(), 0, error.out())) {
            if (range->end_offset > range->start_offset) {
                selectionStart = range->start_offset;
                selectionEnd = range->end_offset;
            }
            g_free(range);
        }
    }
    error.failed("selection");
    // Insert after the selection and drop the selection only once the text is
    // in: a failed insertion must not cost the user what they had selected.
    if (selectionEnd >= 0)
        position = selectionEnd;
    const int before = characterCount(readable.get());
    if (before < 0 || position < 0 || position > before)
        return Result::refused;

    // The length argument is read as UTF-16 units by Qt (which truncates or
    // pads the text to it) and as bytes by the other toolkits.
    const QByteArray utf8 = text.toUtf8();
    GRef<AtspiAccessible> application(atspi_accessible_get_application(element, error.out()));
    const gchar *toolkit = application ? atspi_accessible_get_toolkit_name(application.get(), error.out()) : nullptr;
    const bool countsUtf16 = !error.failed("toolkit") && toolkit && qstricmp(toolkit, "Qt") == 0;
    const int length = int(countsUtf16 ? text.size() : utf8.size());
    const gboolean accepted = atspi_editable_text_insert_text(editable.get(), position, utf8.constData(), length,
                                                              error.out());
    error.failed("insert");
    const int added = characterCount(readable.get()) - before;
    if (added <= 0)
        return Result::refused;
    // Trust what is in the field, not the answer: a field that truncates,
    // pads or rewrites the text gets its change taken back and the paste
    // instead. Offsets count UTF-16 units in Qt and characters elsewhere; a
    // NUL in the field would end the text read back early, so compare lengths too.
    const bool addedAsMuch = added == text.size() || added == text.toUcs4().size();
    if (!accepted || !addedAsMuch || textBetween(readable.get(), position, position + added) != text) {
        deleteBetween(editable.get(), position, position + added);
        return Result::refused;
    }
    if (selectionEnd >= 0)
        deleteBetween(editable.get(), selectionStart, selectionEnd);
    return Result::inserted;
}

} // namespace

namespace TextInjectionAccessibility {

Result insertAtFocus(const QString &text, qint64 pid)
{
    QMutexLocker locker(&busMutex());
    if (!ensureConnected())
        return Result::noFocusedElement;
    drainPendingMessages();
    GRef<AtspiAccessible> element = focusedElement(pid);
    if (!element)
        return Result::noFocusedElement;
    const Result result = insertInto(element.get(), text);
    drainPendingMessages();
    return result;
}

} // namespace TextInjectionAccessibility
