#include "TextInjectionAccessibility_p.h"
#include "TextInjectionJoining.h"
#include "TextInjectionTargetTurn_p.h"


#include <QDeadlineTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QScopeGuard>

#include <atspi/atspi.h>
#include <glib-unix.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include <unistd.h>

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
// A container with more children than this is looked into only after
// everything narrower: long lists of content rarely hold the focus, and
// some toolkits take time in proportion to the list's length for each child
// asked about.
constexpr int wideContainer = 64;
// How long a request waits for an application that does not answer but is
// visibly working (its main thread runs): one that has just been reached on
// the accessibility bus for the first time builds its whole tree for it, and
// a large one on a busy desktop takes tens of seconds. One that does not run
// is hung and is given up on after an ordinary call's wait.
constexpr int workingBoundMs = 40000;
// What the main thread must run during one call's wait to count as working.
constexpr qint64 workingNs = 5 * 1000 * 1000;
// After a search of the target that ran out of bounds, how long its focus
// events still get to arrive.
constexpr int focusSettleMs = 2000;
// How long the helper keeps asking for the focus an application already
// had when the helper started, before it says it is ready.
constexpr int learnBoundMs = 8000;
// How long the focus events of the application a dictation starts in still
// get to name its focused element when none did yet.
constexpr int lateFocusMs = 2000;
// After an insertion whose effect could not be read, how long to keep asking.
constexpr int rereadBoundMs = 1500;
constexpr gulong rereadPauseUs = 50 * 1000;
// A wait on the target counts only the time it could run (TextInjectionTargetTurn):
// one stopped or starved of the processor on a busy machine has not had the
// time it was given, and a question it left unanswered then is no "no".
// Its wall-clock ceiling ends the wait on one held back for good, well
// within the client's wait for this helper's answer.
constexpr int heldBackCeilingMs = 20000;

struct Walk
{
    int budget = nodeBudget;
    QDeadlineTimer deadline{searchDeadlineMs};
    bool failed = false; // some question went unanswered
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

GMainContext *busContext = nullptr;

// The element that last said it took the keyboard focus, from the focus
// events of every application on the bus: finding it by walking a large
// application's tree would take seconds. Held to the end of the process.
AtspiAccessible *lastFocused = nullptr;

// While a request waits on its target: the element its focus events named
// as the request came, and whether another element of the same application
// has taken the focus since.
AtspiAccessible *askedFocus = nullptr;
bool askedFocusMoved = false;

// Every element that took the focus, in order, the latest last: whether a
// popup had the focus since a dictation started (see
// TextInjectionDictatedElement). Bounded; `focusTakenCount` counts them all.
struct Taken
{
    quint64 number = 0;
    GRef<AtspiAccessible> element;
};
std::deque<Taken> focusTaken;
quint64 focusTakenCount = 0;
constexpr size_t focusTakenKept = 256;

void noteFocusTaken(AtspiAccessible *element)
{
    focusTaken.push_back({++focusTakenCount, GRef<AtspiAccessible>(static_cast<AtspiAccessible *>(g_object_ref(element)))});
    if (focusTaken.size() > focusTakenKept)
        focusTaken.pop_front();
}

void noteFocusChange(const AtspiEvent *event)
{
    if (!event->source)
        return;
    if (event->detail1) {
        noteFocusTaken(event->source);
        g_set_object(&lastFocused, event->source);
        if (askedFocus && event->source != askedFocus && event->source->parent.app == askedFocus->parent.app)
            askedFocusMoved = true;
    } else if (lastFocused == event->source) {
        g_clear_object(&lastFocused);
    }
}

// Only this process's one thread ever iterates a context here, so the
// library's replies are read by the call that waits for them.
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
    // Kept for the life of the process, as the registration is.
    AtspiEventListener *listener = atspi_event_listener_new_simple(&noteFocusChange, nullptr);
    CallError error;
    atspi_event_listener_register(listener, "object:state-changed:focused", error.out());
    if (error.failed("focus events"))
        g_object_unref(listener);
    connected = true;
    return true;
}

// Events the library queued since the last call (focus changes, children
// added) are handled before the next walk, on either context it may use.
void drainPendingMessages()
{
    for (GMainContext *context : {busContext, g_main_context_default()}) {
        for (int i = 0; i < 1000 && g_main_context_iteration(context, FALSE); ++i) {
        }
    }
}

// Whether `node` is in `state`; nothing when the question failed.
std::optional<bool> stateOf(AtspiAccessible *node, AtspiStateType state)
{
    GRef<AtspiStateSet> states(atspi_accessible_get_state_set(node));
    if (!states)
        return std::nullopt;
    return atspi_state_set_contains(states.get(), state) != FALSE;
}

// Whether `node` shows on screen now, asked of its program: the library
// keeps an element's states from its first answer and updates them only as
// the program tells, and a toolkit hiding a menu need not tell of each
// element inside it. Nothing when the question failed.
std::optional<bool> showsNow(AtspiAccessible *node)
{
    atspi_accessible_clear_cache(node);
    return stateOf(node, ATSPI_STATE_SHOWING);
}

GRef<AtspiAccessible> childAt(AtspiAccessible *node, int index, bool &failed)
{
    CallError error;
    GRef<AtspiAccessible> child(atspi_accessible_get_child_at_index(node, index, error.out()));
    if (error.failed("child") || !child) {
        failed = true;
        return nullptr;
    }
    return child;
}

int childCount(AtspiAccessible *node, bool &failed)
{
    CallError error;
    const int count = atspi_accessible_get_child_count(node, error.out());
    if (error.failed("child count")) {
        failed = true;
        return 0;
    }
    return count;
}

// Breadth first through what is on screen, one level's states at a time,
// wide containers last (see wideContainer): the focus is most often a few
// levels below the window, beside lists rather than in them. Hidden subtrees
// can't hold the focus. Any question that fails marks the walk as failed.
// (The toolkits' own search in one question, where offered, walks every
// element of the window inside the application, which a long list makes
// take far longer than this walk and leaves the application busy after an
// unanswered question.)
GRef<AtspiAccessible> focusedBelow(AtspiAccessible *root, Walk &walk)
{
    struct Pending
    {
        GRef<AtspiAccessible> node;
        int depth;
    };
    std::deque<Pending> level;
    std::deque<Pending> wide;
    level.push_back({GRef<AtspiAccessible>(static_cast<AtspiAccessible *>(g_object_ref(root))), 1});
    while (!level.empty() || !wide.empty()) {
        const bool fromWide = level.empty();
        Pending pending = std::move(fromWide ? wide.front() : level.front());
        (fromWide ? wide : level).pop_front();
        --walk.budget;
        if (walk.exhausted() || pending.depth > depthLimit) {
            walk.failed = true;
            if (walk.exhausted())
                return nullptr;
            continue;
        }
        const int count = childCount(pending.node.get(), walk.failed);
        if (count > wideContainer && !fromWide) {
            wide.push_back(std::move(pending));
            continue;
        }
        for (int i = 0; i < count && !walk.exhausted(); ++i) {
            GRef<AtspiAccessible> child = childAt(pending.node.get(), i, walk.failed);
            if (!child)
                continue;
            GRef<AtspiStateSet> states(atspi_accessible_get_state_set(child.get()));
            if (!states) {
                walk.failed = true;
                continue;
            }
            if (atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED))
                return child;
            if (atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING))
                level.push_back({std::move(child), pending.depth + 1});
        }
    }
    if (walk.exhausted())
        walk.failed = true;
    return nullptr;
}

struct Focus
{
    GRef<AtspiAccessible> element;
    // The application was found but the search in it did not complete.
    bool unknown = false;
    // The application asked about was found on the bus.
    bool applicationFound = false;
};

Focus searchApplication(AtspiAccessible *application, Walk &walk)
{
    const int windows = childCount(application, walk.failed);
    // The application in front has a window on screen: none at all on the
    // bus means its tree could not be read (it does not answer).
    if (windows <= 0)
        walk.failed = true;
    for (int w = 0; w < windows && !walk.exhausted(); ++w) {
        GRef<AtspiAccessible> window = childAt(application, w, walk.failed);
        if (!window)
            continue;
        const std::optional<bool> active = stateOf(window.get(), ATSPI_STATE_ACTIVE);
        if (!active)
            walk.failed = true;
        if (!active.value_or(false))
            continue;
        const std::optional<bool> focused = stateOf(window.get(), ATSPI_STATE_FOCUSED);
        if (focused.value_or(false))
            return {std::move(window), false};
        if (GRef<AtspiAccessible> found = focusedBelow(window.get(), walk))
            return {std::move(found), false};
    }
    return {nullptr, walk.failed || walk.exhausted()};
}

// The window `element` is in: the ancestor right below its application.
GRef<AtspiAccessible> windowOf(AtspiAccessible *element)
{
    GRef<AtspiAccessible> node(static_cast<AtspiAccessible *>(g_object_ref(element)));
    for (int depth = 0; depth <= depthLimit; ++depth) {
        CallError error;
        GRef<AtspiAccessible> parent(atspi_accessible_get_parent(node.get(), error.out()));
        if (error.failed("parent") || !parent)
            return nullptr;
        const AtspiRole role = atspi_accessible_get_role(parent.get(), error.out());
        if (error.failed("parent role"))
            return nullptr;
        if (role == ATSPI_ROLE_APPLICATION)
            return node;
        node = std::move(parent);
    }
    return nullptr;
}

// Whether `element` is in a popup its window shows over its own content:
// a popover (an emoji chooser, a menu button's), which toolkits show as a
// modal pane inside the window and which holds no grab, or a menu. Told by
// what the element and those around it are, up to the window (a modal
// dialog is a window of its own, and the window is not looked at).
// Nothing when that can't be told.
std::optional<bool> inPopup(AtspiAccessible *element)
{
    GRef<AtspiAccessible> node(static_cast<AtspiAccessible *>(g_object_ref(element)));
    for (int depth = 0; depth <= depthLimit; ++depth) {
        CallError error;
        GRef<AtspiAccessible> parent(atspi_accessible_get_parent(node.get(), error.out()));
        if (error.failed("parent") || !parent)
            return std::nullopt;
        const AtspiRole parentRole = atspi_accessible_get_role(parent.get(), error.out());
        if (error.failed("parent role"))
            return std::nullopt;
        if (parentRole == ATSPI_ROLE_APPLICATION)
            return false; // `node` is the window
        const AtspiRole role = atspi_accessible_get_role(node.get(), error.out());
        if (error.failed("role"))
            return std::nullopt;
        if (role == ATSPI_ROLE_MENU || role == ATSPI_ROLE_POPUP_MENU || role == ATSPI_ROLE_MENU_ITEM
            || role == ATSPI_ROLE_CHECK_MENU_ITEM || role == ATSPI_ROLE_RADIO_MENU_ITEM)
            return true;
        const std::optional<bool> modal = stateOf(node.get(), ATSPI_STATE_MODAL);
        if (!modal)
            return std::nullopt;
        if (*modal)
            return true;
        node = std::move(parent);
    }
    return std::nullopt;
}

// Whether `a` and `b` are in the same window; false when that can't be told.
bool sameWindow(AtspiAccessible *a, AtspiAccessible *b)
{
    const GRef<AtspiAccessible> first = windowOf(a);
    const GRef<AtspiAccessible> second = windowOf(b);
    return first && second && first->parent.app == second->parent.app
        && qstrcmp(first->parent.path, second->parent.path) == 0;
}

// The elements handed out as dictated ones, found again by their handle at
// the finish (the library makes no element of a path alone). Bounded.
struct Noted
{
    QByteArray handle;
    GRef<AtspiAccessible> element;
};
std::deque<Noted> noted;
constexpr size_t notedKept = 16;

// A dictated element as its handle names it: "<bus name>,<path>,<this
// helper's process id>,<focus events counted then>". A helper started
// since knows it by its name alone.
struct Dictated
{
    QByteArray busName;
    QByteArray path;
    GRef<AtspiAccessible> element;
    std::optional<quint64> focusTakenBefore;
};

QByteArray handleOf(AtspiAccessible *element)
{
    return QByteArray(element->parent.app->bus_name) + ',' + element->parent.path + ','
        + QByteArray::number(qint64(::getpid())) + ',' + QByteArray::number(focusTakenCount);
}

std::optional<Dictated> dictatedFrom(const QByteArray &handle)
{
    const QList<QByteArray> parts = handle.split(',');
    if (parts.size() != 4)
        return std::nullopt;
    Dictated dictated{parts.at(0), parts.at(1), nullptr, std::nullopt};
    if (parts.at(2).toLongLong() != qint64(::getpid()))
        return dictated;
    for (const Noted &each : noted) {
        if (each.handle == handle) {
            dictated.element.reset(static_cast<AtspiAccessible *>(g_object_ref(each.element.get())));
            dictated.focusTakenBefore = parts.at(3).toULongLong();
        }
    }
    return dictated;
}

bool isDictated(AtspiAccessible *element, const Dictated &dictated)
{
    return element->parent.app && dictated.busName == element->parent.app->bus_name
        && dictated.path == element->parent.path;
}

TextInjectionDictatedElement::Focus focusAgainst(AtspiAccessible *focused, const std::optional<Dictated> &dictated)
{
    using Where = TextInjectionDictatedElement::Focus;
    if (!dictated)
        return Where::unrelated;
    if (isDictated(focused, *dictated)) {
        // The focus as last told is the element dictated into, but that
        // element is known to show no more: the menu or popover it sat in
        // closed and the toolkit has not yet told where the focus went (a
        // window manager that hands the window below its focus back late).
        // Text written there would land where nobody sees it.
        if (dictated->element && !showsNow(dictated->element.get()).value_or(true))
            return Where::inItsProgramsWindowWithItGone;
        return Where::inIt;
    }
    if (!dictated->element)
        return Where::unrelated;
    if (sameWindow(focused, dictated->element.get()))
        return Where::elsewhereInItsWindow;
    if (!focused->parent.app || dictated->busName != focused->parent.app->bus_name)
        return Where::unrelated;
    // Another window of the dictated program. Once the dictated element
    // shows no more (the menu it sat in closed; a defunct element, or one
    // that can't be told, shows no more), the focus went elsewhere. While
    // it shows, a window the program opens over its own (a dialog, a
    // chooser, a menu: anything but a main window) is in the way; another
    // main window of it is one the user went to.
    if (!showsNow(dictated->element.get()).value_or(false))
        return Where::inItsProgramsWindowWithItGone;
    const GRef<AtspiAccessible> window = windowOf(focused);
    CallError error;
    const AtspiRole role = window ? atspi_accessible_get_role(window.get(), error.out()) : ATSPI_ROLE_INVALID;
    const bool mainWindow = window && !error.failed("window role") && role == ATSPI_ROLE_FRAME;
    return mainWindow ? Where::unrelated : Where::inItsProgramsWindowOverIt;
}

// Whether the focus was in a popup of the dictated element's application,
// or in another window of it, since the dictation started, the dictated
// element's own popover counting;
// nothing when that can't be told (the events of then forgotten, a
// question unanswered, too many elements to ask about).
std::optional<bool> popupSinceStart(const Dictated &dictated)
{
    if (!dictated.element || !dictated.focusTakenBefore)
        return std::nullopt;
    if (!focusTaken.empty() && focusTaken.front().number > *dictated.focusTakenBefore + 1)
        return std::nullopt;
    constexpr int askedAtMost = 32;
    std::vector<AtspiAccessible *> elements{dictated.element.get()};
    for (const Taken &taken : focusTaken) {
        AtspiAccessible *element = taken.element.get();
        if (taken.number > *dictated.focusTakenBefore && element->parent.app == dictated.element->parent.app
            && std::find(elements.begin(), elements.end(), element) == elements.end())
            elements.push_back(element);
    }
    if (elements.size() > askedAtMost)
        return std::nullopt;
    bool unknown = false;
    for (AtspiAccessible *element : elements) {
        // A window of its own (a dialog, a menu), gone or not.
        if (element != dictated.element.get() && !sameWindow(element, dictated.element.get()))
            return true;
        const std::optional<bool> popup = inPopup(element);
        if (popup.value_or(false))
            return true;
        unknown = unknown || !popup;
    }
    return unknown ? std::nullopt : std::optional<bool>(false);
}

// The element the focus events last named, if it still has the focus, is in
// the application with process id `pid` (any when 0) and is in that
// application's active window. Nothing when that is not so or can't be told;
// `unknown` when it is that application's element but the application does
// not answer.
Focus followedFocus(qint64 pid)
{
    if (!lastFocused)
        return {};
    GRef<AtspiAccessible> element(static_cast<AtspiAccessible *>(g_object_ref(lastFocused)));
    if (pid > 0) {
        CallError error;
        const guint elementPid = atspi_accessible_get_process_id(element.get(), error.out());
        if (error.failed("process id") || qint64(elementPid) != pid)
            return {};
    }
    const std::optional<bool> focused = stateOf(element.get(), ATSPI_STATE_FOCUSED);
    if (!focused)
        return {nullptr, pid > 0};
    if (!*focused)
        return {};
    const GRef<AtspiAccessible> window = windowOf(element.get());
    if (!window || !stateOf(window.get(), ATSPI_STATE_ACTIVE).value_or(false))
        return {};
    return {std::move(element), false};
}

// How long the main thread of process `pid` has run, from the kernel's
// scheduler statistics; nothing when that can't be read.
std::optional<qint64> mainThreadRunNs(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/schedstat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool numeric = false;
    const qint64 ns = file.readLine().split(' ').value(0).toLongLong(&numeric);
    return numeric ? std::optional<qint64>(ns) : std::nullopt;
}

// Whether the main thread of `pid` ran enough since `before` to be working
// rather than hung.
bool workedSince(qint64 pid, std::optional<qint64> before)
{
    const std::optional<qint64> now = mainThreadRunNs(pid);
    return before && now && *now - *before >= workingNs;
}

// Whether `node`'s application answers a question now. The library keeps
// some answers (an application's children among them) and gives them
// without asking; this question always goes to the application.
bool answersNow(AtspiAccessible *node)
{
    CallError error;
    gchar *name = atspi_accessible_get_localized_role_name(node, error.out());
    g_free(name);
    return !error.failed("localized role name");
}

// Asks `application` (process `pid`) a small question until it answers,
// again and again while it does not answer but works, until `bound`, or
// while it has not had a call's wait of time to run. False when it does
// not answer: hung, or busy past the bound.
bool answers(AtspiAccessible *application, qint64 pid, const QDeadlineTimer &bound)
{
    TextInjectionTargetTurn heldBack(pid, callTimeoutMs, heldBackCeilingMs);
    for (;;) {
        const std::optional<qint64> before = mainThreadRunNs(pid);
        if (answersNow(application))
            return true;
        if (bound.hasExpired() || (!workedSince(pid, before) && heldBack.hasExpired()))
            return false;
        qCDebug(lcInjectionAccessibility) << "the application is busy; asking again";
        drainPendingMessages();
    }
}

// The focused element in the active window of `application`, the
// application asked about (process `pid`). A busy application is waited for
// while it works (see workingBoundMs), and searched again when it stopped
// answering in the middle of a search while it worked.
Focus focusInApplication(AtspiAccessible *application, qint64 pid)
{
    const QDeadlineTimer bound(workingBoundMs);
    for (;;) {
        // A question answered by the application comes after every event
        // it sent before: the focus it may just have moved is known now.
        if (!answers(application, pid, bound))
            return {nullptr, true, true};
        drainPendingMessages();
        if (Focus followed = followedFocus(pid); followed.element || followed.unknown)
            return followed;
        // No word of its focus yet (it had it before this process started
        // listening): look for it, within bounds.
        const std::optional<qint64> before = mainThreadRunNs(pid);
        Walk walk;
        Focus focus = searchApplication(application, walk);
        if (focus.element)
            return focus;
        if (focus.unknown && !bound.hasExpired()) {
            // Silent now while it works: it got busy in the middle of the
            // search (not a tree too large for it), so it is waited for and
            // searched again.
            if (!answersNow(application) && workedSince(pid, before))
                continue;
        }
        if (focus.unknown) {
            // Some toolkits announce a focus change only once they are idle,
            // which the search's questions kept them from being.
            QDeadlineTimer settle(focusSettleMs);
            do {
                drainPendingMessages();
                if (Focus followed = followedFocus(pid); followed.element || followed.unknown)
                    return followed;
                g_usleep(rereadPauseUs);
            } while (!settle.hasExpired());
        }
        focus.applicationFound = true;
        return focus;
    }
}

// `someUnanswered`, when given, tells whether an application did not answer.
Focus focusedElement(qint64 pid, bool *someUnanswered = nullptr)
{
    // An element of an application that does not answer now is asked about
    // again once it does, below.
    if (Focus followed = followedFocus(pid); followed.element || (followed.unknown && pid <= 0))
        return followed;
    GRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop)
        return {nullptr, true};
    Walk walk;
    bool listFailed = false;
    const int applications = childCount(desktop.get(), listFailed);
    // Without the list of applications there is no telling whether the
    // target is among them.
    if (listFailed)
        return {nullptr, true};
    bool anyUnknown = false;
    for (int a = 0; a < applications && !walk.exhausted(); ++a) {
        bool unanswered = false;
        GRef<AtspiAccessible> application = childAt(desktop.get(), a, unanswered);
        if (!application) {
            anyUnknown = true; // an application that does not answer may be the target
            continue;
        }
        if (pid > 0) {
            CallError error;
            const guint appPid = atspi_accessible_get_process_id(application.get(), error.out());
            if (error.failed("process id")) {
                anyUnknown = true; // it may be the target
                continue;
            }
            if (qint64(appPid) != pid)
                continue;
            return focusInApplication(application.get(), pid);
        }
        // No word of its focus yet (it had it before this process started
        // listening): look for it, within bounds.
        Walk inApplication;
        inApplication.deadline = walk.deadline;
        inApplication.budget = walk.budget;
        Focus focus = searchApplication(application.get(), inApplication);
        walk.budget = inApplication.budget;
        if (focus.element)
            return focus;
        anyUnknown = anyUnknown || focus.unknown;
    }
    if (someUnanswered)
        *someUnanswered = anyUnknown;
    return {nullptr, pid > 0 ? anyUnknown : false};
}

// Among the last elements that took the focus, the latest of the
// application with process id `pid`: where its focus is, or was before a
// grab took it for a moment.
GRef<AtspiAccessible> lastTakenIn(qint64 pid)
{
    constexpr int lookedAtMost = 8;
    int looked = 0;
    for (auto taken = focusTaken.rbegin(); taken != focusTaken.rend() && looked < lookedAtMost; ++taken, ++looked) {
        CallError error;
        const guint elementPid = atspi_accessible_get_process_id(taken->element.get(), error.out());
        if (!error.failed("process id") && qint64(elementPid) == pid)
            return GRef<AtspiAccessible>(static_cast<AtspiAccessible *>(g_object_ref(taken->element.get())));
    }
    return nullptr;
}

// The focus events name only the moves from now on: where the focus is
// already is looked for, unless an event names it meanwhile. A large
// application may not answer for a few seconds after a new client turns to
// it; it is asked again until it does, within learnBoundMs, unless
// `giveUp` says a request waits (it is not kept waiting for this).
void learnCurrentFocus(bool (*giveUp)())
{
    const QDeadlineTimer bound(learnBoundMs);
    for (;;) {
        bool unanswered = false;
        const Focus current = focusedElement(0, &unanswered);
        drainPendingMessages();
        if (lastFocused)
            return;
        if (current.element) {
            noteFocusTaken(current.element.get());
            g_set_object(&lastFocused, current.element.get());
            return;
        }
        if (!unanswered || bound.hasExpired() || (giveUp && giveUp()))
            return;
        g_usleep(rereadPauseUs);
    }
}

int characterCount(AtspiText *text)
{
    CallError error;
    const int count = atspi_text_get_character_count(text, error.out());
    return error.failed("character count") ? -1 : count;
}

std::optional<QString> textBetween(AtspiText *text, int start, int end)
{
    CallError error;
    gchar *utf8 = atspi_text_get_text(text, start, end, error.out());
    std::optional<QString> result;
    if (!error.failed("read back"))
        result = QString::fromUtf8(utf8);
    g_free(utf8);
    return result;
}

bool deleteBetween(AtspiEditableText *editable, int start, int end)
{
    CallError error;
    atspi_editable_text_delete_text(editable, start, end, error.out());
    return !error.failed("delete");
}

// Asks `read` again until it answers, for `boundMs` of the time the
// application with process id `pid` (not known: 0) could run: one busy
// with the insertion itself may miss one call's wait, and one held back
// may miss many.
template <typename Read>
auto rereadWithin(Read read, qint64 pid, int boundMs) -> decltype(read())
{
    TextInjectionTargetTurn deadline(pid, boundMs, heldBackCeilingMs);
    auto value = read();
    while (!value && !deadline.hasExpired()) {
        g_usleep(rereadPauseUs);
        drainPendingMessages();
        value = read();
    }
    return value;
}

// What the field holds right before `start` and right after `end`, a few
// characters each: enough to judge how a text joins them. What can't be read
// counts as the field's edge, where no space is added.
struct Surroundings
{
    QString before;
    QString after;
};

Surroundings surroundings(AtspiText *field, int start, int end, int count, qint64 pid)
{
    // Offsets count UTF-16 units in Qt: four of them still hold two
    // characters, whatever they are.
    constexpr int reach = 4;
    const auto read = [&](int from, int to) {
        return rereadWithin([&] { return textBetween(field, from, to); }, pid, callTimeoutMs).value_or(QString());
    };
    Surroundings around;
    if (start > 0)
        around.before = read(qMax(0, start - reach), start);
    if (end < count)
        around.after = read(end, qMin(count, end + reach));
    return around;
}

// Where the text goes and what it replaces; -1 for no selection.
struct Place
{
    int caret = -1;
    int selectionStart = -1;
    int selectionEnd = -1;
};

std::optional<Place> placeIn(AtspiText *field)
{
    CallError error;
    Place place;
    place.caret = atspi_text_get_caret_offset(field, error.out());
    if (error.failed("caret"))
        return std::nullopt;
    if (atspi_text_get_n_selections(field, error.out()) > 0) {
        if (AtspiRange *range = atspi_text_get_selection(field, 0, error.out())) {
            if (range->end_offset > range->start_offset) {
                place.selectionStart = range->start_offset;
                place.selectionEnd = range->end_offset;
            }
            g_free(range);
        }
    }
    if (error.failed("selection"))
        return std::nullopt;
    return place;
}

// Whether `element`'s toolkit reads the insertion's length as UTF-16 units
// (Qt) rather than bytes; nothing when that can't be told.
std::optional<bool> countsUtf16(AtspiAccessible *element)
{
    CallError error;
    GRef<AtspiAccessible> application(atspi_accessible_get_application(element, error.out()));
    if (error.failed("application") || !application)
        return std::nullopt;
    const gchar *toolkit = atspi_accessible_get_toolkit_name(application.get(), error.out());
    if (error.failed("toolkit"))
        return std::nullopt;
    return toolkit && qstricmp(toolkit, "Qt") == 0;
}

TextInjectionAccessibility::Result insertInto(AtspiAccessible *element, const QString &dictated, qint64 pid,
                                              void (*beforeInsert)())
{
    using Result = TextInjectionAccessibility::Result;
    // Every question is asked again while the target could not run to
    // answer it (see heldBackCeilingMs): only an answer says no.
    const auto ask = [pid](auto read) { return rereadWithin(read, pid, callTimeoutMs); };
    // Refused here: the bus itself would write into a password field. When
    // the role can't be had, neither can the certainty that it is not one.
    const std::optional<AtspiRole> role = ask([element]() -> std::optional<AtspiRole> {
        CallError error;
        const AtspiRole answer = atspi_accessible_get_role(element, error.out());
        return error.failed("role") ? std::nullopt : std::optional<AtspiRole>(answer);
    });
    if (!role)
        return Result::unknownField;
    if (*role == ATSPI_ROLE_PASSWORD_TEXT)
        return Result::passwordField;
    const std::optional<bool> editableState = ask([element] { return stateOf(element, ATSPI_STATE_EDITABLE); });
    if (!editableState)
        return Result::unknownField;
    if (!*editableState)
        return Result::refused;
    // The library answers a look-up it could not make as one the element
    // answered without the interface: a "no" counts once the element
    // answers, and the look-up is made again then.
    GRef<AtspiEditableText> editable;
    GRef<AtspiText> readable;
    const std::optional<bool> hasInterfaces = ask([&]() -> std::optional<bool> {
        for (bool answered = false;; answered = true) {
            editable.reset(atspi_accessible_get_editable_text_iface(element));
            readable.reset(atspi_accessible_get_text_iface(element));
            if (editable && readable)
                return true;
            if (answered)
                return false;
            if (!answersNow(element))
                return std::nullopt;
        }
    });
    if (!hasInterfaces) {
        qCDebug(lcInjectionAccessibility) << "the field's interfaces can't be had";
        return Result::unknownField;
    }
    if (!*hasInterfaces)
        return Result::refused;

    const std::optional<Place> place = ask([&] { return placeIn(readable.get()); });
    if (!place)
        return Result::unknownField;
    const int selectionStart = place->selectionStart;
    const int selectionEnd = place->selectionEnd;
    // Insert after the selection and drop the selection only once the text is
    // in: a failed insertion must not cost the user what they had selected.
    const int position = selectionEnd >= 0 ? selectionEnd : place->caret;
    const auto countNow = [&]() -> std::optional<int> {
        const int count = characterCount(readable.get());
        return count < 0 ? std::nullopt : std::optional<int>(count);
    };
    const std::optional<int> counted = ask(countNow);
    if (!counted)
        return Result::unknownField;
    const int before = *counted;
    if (position < 0 || position > before)
        return Result::refused;
    // The selection goes, so the text joins what is around it.
    const Surroundings around =
        surroundings(readable.get(), selectionEnd >= 0 ? selectionStart : position, position, before, pid);
    const QString text = TextInjectionJoining::joined(around.before, dictated, around.after);

    // The length argument is read as UTF-16 units by Qt (which truncates or
    // pads the text to it) and as bytes by the other toolkits.
    const QByteArray utf8 = text.toUtf8();
    const bool utf16 = ask([element] { return countsUtf16(element); }).value_or(false);
    const int length = int(utf16 ? text.size() : utf8.size());

    if (beforeInsert)
        beforeInsert();
    CallError error;
    const gboolean accepted = atspi_editable_text_insert_text(editable.get(), position, utf8.constData(), length,
                                                              error.out());
    // No answer is not a no: the insertion may still land.
    const bool answered = !error.failed("insert");
    std::optional<int> after = rereadWithin(countNow, pid, rereadBoundMs);
    if (after && *after == before && !answered) {
        // Unanswered and not there yet: give it the same short while to land.
        after = rereadWithin([&]() -> std::optional<int> {
            const std::optional<int> count = countNow();
            return count && *count == before ? std::nullopt : count;
        }, pid, rereadBoundMs);
        if (!after)
            return Result::unknownOutcome;
    }
    if (!after)
        return Result::unknownOutcome;
    const int added = *after - before;
    if (added == 0 && answered)
        return Result::refused;
    if (added <= 0)
        return Result::unknownOutcome;
    // Trust what is in the field, not the answer: a field that truncates,
    // pads or rewrites the text gets its change taken back and the paste
    // instead. Offsets count UTF-16 units in Qt and characters elsewhere; a
    // NUL in the field would end the text read back early, so compare lengths too.
    const std::optional<QString> landed =
        rereadWithin([&] { return textBetween(readable.get(), position, position + added); }, pid, rereadBoundMs);
    if (!landed)
        return Result::unknownOutcome;
    const bool addedAsMuch = added == text.size() || added == text.toUcs4().size();
    // An insertion that went unanswered has no verdict of its own: the
    // field decides.
    if ((answered && !accepted) || !addedAsMuch || *landed != text) {
        // Taken back, or a paste would leave two versions in the field.
        return deleteBetween(editable.get(), position, position + added) ? Result::refused : Result::unknownOutcome;
    }
    if (selectionEnd >= 0)
        deleteBetween(editable.get(), selectionStart, selectionEnd);
    return Result::inserted;
}

} // namespace

namespace TextInjectionAccessibility {

bool startFollowingFocus(bool (*giveUp)())
{
    if (!ensureConnected())
        return false;
    learnCurrentFocus(giveUp);
    return true;
}

void waitForInput(int fd)
{
    GMainContext *context = busContext ? busContext : g_main_context_default();
    bool readable = false;
    GSource *source = g_unix_fd_source_new(fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR));
    g_source_set_callback(
        source, G_SOURCE_FUNC(+[](int, GIOCondition, gpointer flag) -> gboolean {
            *static_cast<bool *>(flag) = true;
            return G_SOURCE_REMOVE;
        }),
        &readable, nullptr);
    g_source_attach(source, context);
    while (!readable) {
        g_main_context_iteration(context, TRUE);
        drainPendingMessages();
    }
    g_source_destroy(source);
    g_source_unref(source);
}

std::optional<TextInjectionDictatedElement> dictatedElement(qint64 pid)
{
    if (!ensureConnected())
        return std::nullopt;
    // As the focus events had it when the request came, not as they have it
    // once those queued meanwhile are read: the user may have opened a
    // popover right after the start. Whether it still has the focus is not
    // asked either: the grab of the shortcut that started the dictation
    // may hold it for a moment.
    GRef<AtspiAccessible> element = lastTakenIn(pid);
    if (!element) {
        // The application had the focus before this process listened.
        drainPendingMessages();
        element = focusedElement(pid).element;
    }
    // Its focus events come late on a busy desktop, or only once the grab
    // has let go.
    for (const QDeadlineTimer late(lateFocusMs); !element && !late.hasExpired();) {
        g_usleep(rereadPauseUs);
        drainPendingMessages();
        element = lastTakenIn(pid);
    }
    if (!element || !element->parent.app) {
        qCDebug(lcInjectionAccessibility) << "no element known to have the focus in" << pid;
        return std::nullopt;
    }
    CallError error;
    const AtspiRole role = atspi_accessible_get_role(element.get(), error.out());
    if (error.failed("role"))
        return std::nullopt;
    qCDebug(lcInjectionAccessibility) << "the dictation starts in" << element->parent.path << "role" << int(role);
    const QByteArray handle = handleOf(element.get());
    noted.push_back({handle, std::move(element)});
    if (noted.size() > notedKept)
        noted.pop_front();
    return TextInjectionDictatedElement{handle, role == ATSPI_ROLE_PASSWORD_TEXT};
}

Result insertAtFocus(const QString &text, qint64 pid, const QByteArray &dictatedHandle, void (*beforeInsert)())
{
    if (!ensureConnected())
        return Result::noFocusedElement;
    drainPendingMessages();
    // Asked while its window is active (the caller looks), a target busy
    // working answers only later; the user may have gone to another
    // application's window meanwhile, and once it answers, its window and
    // field have let the focus go. The field its focus events named as the
    // request came is still the focus of the window dictated into, unless
    // another element of it took the focus since.
    const auto askedFor = [pid] {
        if (!lastFocused || pid <= 0)
            return false;
        CallError error;
        const guint elementPid = atspi_accessible_get_process_id(lastFocused, error.out());
        return !error.failed("process id") && qint64(elementPid) == pid;
    };
    g_clear_object(&askedFocus);
    if (askedFor())
        askedFocus = static_cast<AtspiAccessible *>(g_object_ref(lastFocused));
    askedFocusMoved = false;
    const auto forget = qScopeGuard([] { g_clear_object(&askedFocus); });
    Focus focus = focusedElement(pid);
    if (focus.element && askedFocus && askedFocusMoved && !sameWindow(focus.element.get(), askedFocus)) {
        // Another window of the target took the focus meanwhile (a dialog
        // it opened, another document the user went to): not the window
        // the text is for.
        qCDebug(lcInjectionAccessibility) << "the focus went to another window of the application";
        return Result::noFocusInApplication;
    }
    if (!focus.element && !focus.unknown && focus.applicationFound && askedFocus && !askedFocusMoved) {
        const GRef<AtspiAccessible> window = windowOf(askedFocus);
        if (window && stateOf(window.get(), ATSPI_STATE_ACTIVE) == false) {
            qCDebug(lcInjectionAccessibility) << "the field asked about lost its focus with its window";
            focus.element.reset(static_cast<AtspiAccessible *>(g_object_ref(askedFocus)));
        }
    }
    if (!focus.element)
        return focus.unknown            ? Result::unknownField
            : focus.applicationFound ? Result::noFocusInApplication
                                     : Result::noFocusedElement;
    // The element dictated into is the target wherever it sits. Another
    // one in a popover or a chooser the user opened over it (its search box
    // or buttons) is not; nor is another field the focus went to once such
    // a popup closed.
    using Rule = TextInjectionDictatedElement;
    const std::optional<Dictated> dictated = dictatedFrom(dictatedHandle);
    const Rule::Focus where = focusAgainst(focus.element.get(), dictated);
    const std::optional<bool> popup = where == Rule::Focus::inIt ? std::optional<bool>(false) : inPopup(focus.element.get());
    const std::optional<bool> popupBefore =
        where == Rule::Focus::elsewhereInItsWindow ? popupSinceStart(*dictated) : std::nullopt;
    // Each told as 1, 0, or -1 when it could not be told or was not asked.
    const auto told = [](std::optional<bool> known) { return known ? int(*known) : -1; };
    qCDebug(lcInjectionAccessibility) << "the focus is in" << focus.element->parent.path << "against the dictated element:"
                                      << int(where) << "in a popup:" << told(popup)
                                      << "a popup since the start:" << told(popupBefore);
    switch (Rule::judge(where, popup, popupBefore)) {
    case Rule::Verdict::unknown:
        return Result::unknownField;
    case Rule::Verdict::popupInTheWay:
        qCDebug(lcInjectionAccessibility) << "the focus is in a popup of the window";
        return Result::focusInPopup;
    case Rule::Verdict::notTheDictatedElement:
        qCDebug(lcInjectionAccessibility) << "the focus went to another element than the one dictated into";
        return Result::notDictatedElement;
    case Rule::Verdict::insertAtFocus:
        break;
    }
    // A window that names no process: the field's own is waited for.
    qint64 owner = pid;
    if (owner <= 0) {
        CallError error;
        const guint elementPid = atspi_accessible_get_process_id(focus.element.get(), error.out());
        owner = error.failed("process id") ? 0 : qint64(elementPid);
    }
    const Result result = insertInto(focus.element.get(), text, owner, beforeInsert);
    drainPendingMessages();
    return result;
}

} // namespace TextInjectionAccessibility
