#include "TextInjectionService.h"

#include "TextInjectionAccessibilityClient_p.h"
#include "TextInjectionDesktop_p.h"
#include "TextInjectionPaste_p.h"

#include "RedaZav/Foundation/ZidiTimerSource.h"
#include "RedaZav/Foundation/ZidiWhenFinished.h"
#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/Permissions/ZidiPermissionCenter.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPromise>

struct TextInjectionService::Request
{
    QString text;
    bool autoInject = true;
    bool preserveClipboard = true;
    QPromise<TextInjectionOutcome> promise;
    // The window the text is for: nothing goes out by keys while another
    // is active. Unknown without a window manager that names one.
    std::optional<quint32> window;
    // That window as it was when the text was asked for (see
    // TextInjectionDesktop::noteTextWindow).
    quint64 windowNote = 0;
    std::optional<QString> appName;
    qint64 pid = 0;
    // A key was down when the injection began (the shortcut that ended it),
    // or a menu of the window held the keyboard: the target's focus was
    // elsewhere a moment ago.
    bool keysWereHeld = false;
    // When the wait for keys other than modifiers to be let go ends.
    std::optional<double> keysLetGoBy;
    // When the target's focus, given up while the keys were down, is no longer awaited.
    std::optional<double> focusGiveUpAt;
    // When a menu open on the screen is no longer waited for, and whose
    // it was when last looked at.
    std::optional<double> menuClosesBy;
    TextInjectionDesktop::KeyboardHolder menuHolder = TextInjectionDesktop::KeyboardHolder::free;
    // What was waited for last was a window the dictated program opened
    // over the one dictated into, not a menu.
    bool programsWindowInTheWay = false;
    // When a grab with nothing shown is taken for a prompt's.
    std::optional<double> grabUnseenUntil;
    // The element the dictation was started in, once the helper named it.
    QFuture<TextInjectionDictatedElement> dictatedAnswer;
    TextInjectionDictatedElement dictated;
};


// A wait for the window manager to bring another window to the front.
struct TextInjectionService::Activation
{
    QString text;
    bool preserveClipboard = true;
    quint32 window = 0;
    QFuture<TextInjectionDictatedElement> dictated;
    QPromise<TextInjectionOutcome> promise;
    ZidiTimerHandle timeout;
};

namespace {

Q_LOGGING_CATEGORY(lcInjection, "vozozodod.injection")

// What reaches another program is valid UTF-16 and carries no control
// characters but tab and line breaks: a stray escape sequence pasted into a
// terminal could end bracketed paste and run what follows.
QString cleaned(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            result.append(c);
            result.append(text.at(++i));
        } else if (c.isSurrogate()) {
            result.append(QChar(QChar::ReplacementCharacter));
        } else if (c == u'\t' || c == u'\n' || c == u'\r') {
            result.append(c);
        } else if (c.unicode() >= 0x20 && (c.unicode() < 0x7f || c.unicode() > 0x9f)) {
            result.append(c);
        }
    }
    return result;
}

bool isMenu(TextInjectionDesktop::KeyboardHolder holder)
{
    using Holder = TextInjectionDesktop::KeyboardHolder;
    return holder == Holder::menuOfActiveWindow || holder == Holder::otherMenu;
}

// The keys of a paste or of a typed text could not be synthesised.
QString notSentReason()
{
    return zidiText(QStringLiteral("Could not send paste event — copied to clipboard."),
                    QStringLiteral("Yapıştırma olayı gönderilemedi — panoya kopyalandı."));
}

// What the user is told of what a paste could not put back; empty when
// everything came back.
QString previousContentLost(TextInjectionClipboardSnapshot::Loss clipboard)
{
    using Loss = TextInjectionClipboardSnapshot::Loss;
    if (clipboard == Loss::notAnswering)
        return zidiText(QStringLiteral("Your previous clipboard could not be kept: the application holding it did not "
                                       "answer. The dictated text is on the clipboard now."),
                        QStringLiteral("Önceki panonuz korunamadı: onu tutan uygulama yanıt vermedi. Panoda şimdi "
                                       "dikte ettiğiniz metin var."));
    if (clipboard == Loss::tooSlow)
        return zidiText(QStringLiteral("Your previous clipboard could not be kept: the application holding it was "
                                       "still preparing it after %1 seconds (too large or too slow to give). The "
                                       "dictated text is on the clipboard now."),
                        QStringLiteral("Önceki panonuz korunamadı: onu tutan uygulama %1 saniye sonra hâlâ onu "
                                       "hazırlıyordu (vermesi çok büyük ya da çok yavaş). Panoda şimdi dikte "
                                       "ettiğiniz metin var."))
            .arg(TextInjectionClipboardSnapshot::workingAnswerTimeoutMs / 1000);
    return QString();
}

} // namespace

TextInjectionService::TextInjectionService(QObject *parent)
    : QObject(parent)
    , m_desktop(TextInjectionDesktop::create())
    , m_accessibility(new TextInjectionAccessibilityClient(this))
{
    m_worker.setMaxThreadCount(1);
    // From now on, so that the element with the focus is known when a
    // dictation ends, without searching the target's tree for it.
    if (m_desktop)
        m_accessibility->start();
}

bool TextInjectionService::isFollowingFocus() const
{
    return m_accessibility->isFollowingFocus();
}

TextInjectionService::~TextInjectionService()
{
    // The worker's last step is queued to this object and dropped with it.
    m_worker.waitForDone();
    if (const std::shared_ptr<Activation> activation = std::exchange(m_activation, nullptr)) {
        activation->promise.future().cancel();
        activation->promise.finish();
    }
    delete m_paste;
    m_paste = nullptr;
    if (m_current)
        m_queue.push_front(m_current);
    for (const auto &request : m_queue) {
        request->promise.future().cancel();
        request->promise.finish();
    }
}

QFuture<TextInjectionOutcome> TextInjectionService::inject(const QString &text, bool autoInject, bool preserveClipboard)
{
    return enqueue(text, autoInject, preserveClipboard, activeWindow());
}

QFuture<TextInjectionOutcome> TextInjectionService::enqueue(const QString &text, bool autoInject,
                                                          bool preserveClipboard, std::optional<quint32> window,
                                                          QFuture<TextInjectionDictatedElement> dictated)
{
    auto request = std::make_shared<Request>();
    request->dictatedAnswer = std::move(dictated);
    request->text = text;
    request->autoInject = autoInject;
    request->preserveClipboard = preserveClipboard;
    request->window = window;
    // Its closing is seen, also should its id be given to a new window
    // before the text goes out.
    if (window && m_desktop)
        request->windowNote = m_desktop->noteTextWindow(*window);
    request->promise.start();
    QFuture<TextInjectionOutcome> future = request->promise.future();
    m_queue.push_back(std::move(request));
    startNext();
    return future;
}

QFuture<TextInjectionOutcome> TextInjectionService::injectIntoPreviousApplication(
    const QString &text, bool preserveClipboard, std::optional<quint32> window,
    QFuture<TextInjectionDictatedElement> dictated)
{
    const auto active = m_desktop ? m_desktop->activeWindow() : std::nullopt;
    // The window dictated into is closed: no other is brought back for the
    // text, and the injection says so.
    if (!active || (!active->isOurs && !active->isOurTrayPanel) || dictatedWindowClosed(dictated))
        return enqueue(text, true, preserveClipboard, window ? window : activeWindow(), std::move(dictated));

    auto activation = std::make_shared<Activation>();
    activation->text = text;
    activation->dictated = std::move(dictated);
    activation->preserveClipboard = preserveClipboard;
    activation->promise.start();
    QFuture<TextInjectionOutcome> future = activation->promise.future();
    // A newer request replaces a wait still running: its window is the same.
    if (m_activation)
        finishActivation(m_activation, false);

    // The window the user dictated into, not one they went to since: the
    // text is typed nowhere else.
    if (!window)
        window = m_desktop->lastForeignActiveWindow();
    if (!window || !m_desktop->requestActivation(*window)) {
        copyPlainText(cleaned(text).trimmed());
        activation->promise.addResult(TextInjectionOutcome::copiedToClipboardOnly(
            zidiText(QStringLiteral("No other application window to insert into — copied to clipboard."),
                     QStringLiteral("Yazılacak başka bir uygulama penceresi yok — panoya kopyalandı.")),
            TextInjectionOutcome::ReasonCode::targetUnavailable));
        activation->promise.finish();
        return future;
    }
    activation->window = *window;
    m_activation = activation;
    m_focusWatch.reset();
    const std::weak_ptr<Activation> weak = activation;
    m_desktop->watchActiveWindow([this, weak] {
        const auto current = weak.lock();
        if (!current)
            return;
        const auto now = m_desktop->activeWindow();
        if (now && now->window == current->window)
            finishActivation(current, true);
    });
    activation->timeout = ZidiTimerSource::system().schedule(activationTimeoutSeconds, this, [this, weak] {
        if (const auto current = weak.lock())
            finishActivation(current, false);
    });
    // It may be in front already (the window manager answered at once).
    const auto now = m_desktop->activeWindow();
    if (now && now->window == *window)
        finishActivation(activation, true);
    return future;
}

void TextInjectionService::finishActivation(const std::shared_ptr<Activation> &activation, bool activated)
{
    if (m_activation != activation)
        return;
    m_activation.reset();
    m_desktop->watchActiveWindow({});
    activation->timeout.reset();
    // Closed meanwhile: the injection says so.
    if (!activated && !dictatedWindowClosed(activation->dictated)) {
        copyPlainText(cleaned(activation->text).trimmed());
        activation->promise.addResult(TextInjectionOutcome::copiedToClipboardOnly(
            zidiText(QStringLiteral("The other application did not come to the front — copied to clipboard."),
                     QStringLiteral("Diğer uygulama öne gelmedi — panoya kopyalandı.")),
            TextInjectionOutcome::ReasonCode::targetUnavailable));
        activation->promise.finish();
        return;
    }
    zidiWhenEnded(enqueue(activation->text, true, activation->preserveClipboard, activation->window,
                          activation->dictated),
                  this,
                  [activation](const std::optional<TextInjectionOutcome> &outcome) {
                      if (outcome)
                          activation->promise.addResult(*outcome);
                      else
                          activation->promise.future().cancel();
                      activation->promise.finish();
                  });
}

std::optional<quint32> TextInjectionService::activeWindow() const
{
    if (const auto active = m_desktop ? m_desktop->activeWindow() : std::nullopt)
        return active->window;
    return std::nullopt;
}

std::optional<quint32> TextInjectionService::lastForeignActiveWindow() const
{
    return m_desktop ? m_desktop->lastForeignActiveWindow() : std::nullopt;
}

bool TextInjectionService::giveFocusBackTo(quint32 window)
{
    if (!m_desktop)
        return false;
    const auto reclaim = [this, window] {
        const auto active = m_desktop->activeWindow();
        return active && active->window != window && (active->isOurs || active->isOurTrayPanel)
            && m_desktop->requestActivation(window);
    };
    // The window manager may act a moment later (a focus that follows the
    // pointer moves when the panel goes): watched for a short while, unless
    // a wait for another activation watches already.
    if (!m_activation) {
        m_desktop->watchActiveWindow(reclaim);
        m_focusWatch = ZidiTimerSource::system().schedule(focusWatchSeconds, this, [this] {
            if (!m_activation)
                m_desktop->watchActiveWindow({});
            m_focusWatch.reset();
        });
    }
    return reclaim();
}

QFuture<TextInjectionDictatedElement> TextInjectionService::dictatedElement()
{
    QPromise<TextInjectionDictatedElement> promise;
    QFuture<TextInjectionDictatedElement> future = promise.future();
    promise.start();
    const auto active = m_desktop ? m_desktop->activeWindow() : std::nullopt;
    if (!active || active->isOurs || active->isOurTrayPanel) {
        promise.addResult(TextInjectionDictatedElement{});
        promise.finish();
        return future;
    }
    // Noted now: its closing is heard of however late the finish looks,
    // whatever window the window manager gives the focus to next, and
    // should the server give its id to a new window meanwhile.
    TextInjectionDictatedElement known;
    known.windowNote = m_desktop->noteTextWindow(active->window);
    known.window = active->window;
    const qint64 pid = m_desktop->frontmost().pid;
    if (pid <= 0) {
        promise.addResult(known);
        promise.finish();
        return future;
    }
    m_accessibility->dictatedElement(
        pid, [promise = std::make_shared<QPromise<TextInjectionDictatedElement>>(std::move(promise)),
              known](std::optional<TextInjectionDictatedElement> element) {
            TextInjectionDictatedElement answer = element.value_or(TextInjectionDictatedElement{});
            answer.windowNote = known.windowNote;
            answer.window = known.window;
            promise->addResult(answer);
            promise->finish();
        });
    return future;
}

std::optional<QString> TextInjectionService::frontmostTargetAppName() const
{
    return m_desktop ? m_desktop->frontmost().appName : std::nullopt;
}

void TextInjectionService::copyPlainText(const QString &text) const
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void TextInjectionService::startNext()
{
    if (m_current || m_queue.empty())
        return;
    m_current = m_queue.front();
    m_queue.pop_front();
    Request &request = *m_current;

    request.text = cleaned(request.text).trimmed();
    if (request.text.isEmpty()) {
        finish(TextInjectionOutcome::copiedToClipboardOnly(
            zidiText(QStringLiteral("Empty transcript."), QStringLiteral("Boş metin.")),
            TextInjectionOutcome::ReasonCode::emptyText));
        return;
    }
    if (!request.autoInject) {
        copyAndFinish(zidiText(QStringLiteral("Auto-insert is off — copied to clipboard."),
                               QStringLiteral("Otomatik yapıştırma kapalı — panoya kopyalandı.")),
                      TextInjectionOutcome::ReasonCode::autoInsertOff);
        return;
    }
    // The helper answers in turn: a busy target may keep it a while.
    zidiWhenEnded(request.dictatedAnswer, this,
                  [this, current = m_current](const std::optional<TextInjectionDictatedElement> &dictated) {
                      if (m_current != current)
                          return;
                      current->dictated = dictated.value_or(TextInjectionDictatedElement{});
                      startWithDictatedElement();
                  });
}

bool TextInjectionService::dictatedWindowClosed(const QFuture<TextInjectionDictatedElement> &dictated) const
{
    return m_desktop && dictated.isValid() && dictated.isFinished() && dictated.resultCount() > 0
        && dictated.result().windowNote != 0 && m_desktop->textWindowClosed(dictated.result().windowNote);
}

void TextInjectionService::startWithDictatedElement()
{
    // Typed in clear anywhere else, or kept, it would be a password shown.
    if (m_current->dictated.password) {
        finishAsPasswordField();
        return;
    }
    // Whatever window has the focus now is not the one dictated into.
    if (const TextWindow where = textWindow(); where == TextWindow::closed) {
        finishAsWindowGone(where);
        return;
    }
    // A window the dictated program opened over the one dictated into (a
    // dialog) was in front at the finish: the text is still for the window
    // dictated into, and that one is in the way (startInsertion).
    Request &request = *m_current;
    const TextInjectionDictatedElement &dictated = request.dictated;
    if (m_desktop && dictated.window != 0 && request.window && *request.window != dictated.window
        && dialogOfTheDictatedWindowInFront()) {
        qCDebug(lcInjection) << "another window of the program dictated into is in front";
        request.window = dictated.window;
        request.windowNote = dictated.windowNote;
    }
    afterKeysLetGo(&TextInjectionService::startInsertion);
}

void TextInjectionService::afterKeysLetGo(void (TextInjectionService::*next)())
{
    // The shortcut that ended the dictation may still be held: its grab
    // holds the keyboard until its key comes up, and the key's repeats, and
    // a paste's keys with it, would be another shortcut. Modifiers alone
    // don't hold the text up (the user may keep Super and Alt down to press
    // the shortcut again; a paste sets them aside). Looked at again before
    // a paste: the user may have pressed the shortcut again meanwhile.
    using HeldKeys = TextInjectionDesktop::HeldKeys;
    const HeldKeys held = m_desktop ? m_desktop->heldKeys() : HeldKeys::none;
    if (!m_current->keysLetGoBy)
        m_current->keysWereHeld = held != HeldKeys::none;
    if (held != HeldKeys::others) {
        (this->*next)();
        return;
    }
    ZidiTimerSource &timers = ZidiTimerSource::system();
    if (!m_current->keysLetGoBy)
        m_current->keysLetGoBy = timers.monotonicSeconds() + keyReleaseTimeoutSeconds;
    m_keyWait = timers.schedule(
        keyPollSeconds, this,
        [this, next] {
            if (m_desktop->heldKeys() != HeldKeys::others) {
                qCDebug(lcInjection) << "keys let go";
                m_keyWait.reset();
                (this->*next)();
                return;
            }
            if (ZidiTimerSource::system().monotonicSeconds() < *m_current->keysLetGoBy)
                return;
            // Far longer than a person holds a key: stuck, or leant on.
            // Typed now, it would go to the grab that holds the keyboard,
            // or be another shortcut.
            m_keyWait.reset();
            copyAndFinish(zidiText(QStringLiteral("A key was held down for over %1 seconds — copied to clipboard."),
                                   QStringLiteral("Bir tuş %1 saniyeden uzun basılı kaldı — panoya kopyalandı."))
                              .arg(int(keyReleaseTimeoutSeconds)),
                          TextInjectionOutcome::ReasonCode::keyHeld);
        },
        true);
}

void TextInjectionService::startInsertion()
{
    Request &request = *m_current;
    // Only an insertion names the application, so only then is it asked for.
    const TextInjectionDesktop::Frontmost front = m_desktop ? m_desktop->frontmost() : TextInjectionDesktop::Frontmost{};
    request.appName = front.appName;
    request.pid = front.pid;
    using Holder = TextInjectionDesktop::KeyboardHolder;
    const Holder holder = m_desktop ? m_desktop->keyboardHolder() : Holder::free;
    if (holder != Holder::nothingShown)
        request.grabUnseenUntil.reset();
    // A menu open while the user is still in the text's window (theirs, the
    // window manager's, a tray's) holds the keys; one open after the user
    // moved on says so, which the insertion tells.
    if (isMenu(holder) && textWindow() == TextWindow::active) {
        request.menuHolder = holder;
        request.programsWindowInTheWay = false;
        awaitMenuClosed();
        return;
    }
    // A window the dictated program opened over the dictated one (a
    // dialog, transient for it) holds the focus and grabs nothing: waited
    // for as a popup of the window is; the user who went to another window
    // is not.
    if (textWindow() == TextWindow::left && dialogOfTheDictatedWindowInFront()) {
        request.programsWindowInTheWay = true;
        awaitPopupClosed();
        return;
    }
    if (holder == Holder::nothingShown && lookAgainAtTheGrab())
        return;
    const bool secureInput = holder == Holder::secure || holder == Holder::nothingShown;
    // Off the GUI thread: the trust query waits on the session bus.
    m_worker.start([this, secureInput] {
        Gate gate = Gate::open;
        if (!ZidiPermissionCenter::isAccessibilityTrusted())
            gate = Gate::untrusted;
        else if (secureInput)
            gate = Gate::secureInput;
        QMetaObject::invokeMethod(
            this,
            [this, gate] {
                if (gate != Gate::open) {
                    continueAfterAccessibility(gate, TextInjectionAccessibility::Result::noFocusedElement);
                    return;
                }
                insertAtFocus();
            },
            Qt::QueuedConnection);
    });
}

bool TextInjectionService::lookAgainAtTheGrab()
{
    // Another program holds the keyboard with nothing on the screen to
    // tell what for. A toolkit takes its grab before its menu shows, and
    // lets go only after the menu is hidden; on a busy machine either may
    // take a while. A prompt that shows nothing is still there after it.
    Request &request = *m_current;
    ZidiTimerSource &timers = ZidiTimerSource::system();
    if (!request.grabUnseenUntil) {
        request.grabUnseenUntil = timers.monotonicSeconds() + unseenGrabSeconds;
        qCDebug(lcInjection) << "the keyboard is held with nothing shown; looking again";
    }
    if (timers.monotonicSeconds() >= *request.grabUnseenUntil)
        return false;
    request.keysWereHeld = true;
    m_keyWait = timers.schedule(menuPollSeconds, this, [this] {
        m_keyWait.reset();
        startInsertion();
    });
    return true;
}

void TextInjectionService::awaitMenuClosed()
{
    // The user opened a menu (the dictation ended by the silence or a link
    // meanwhile): its grab holds the keyboard and its item the focus, so
    // the text would go into the menu. It is no password prompt: the text
    // waits, and is kept.
    Request &request = *m_current;
    request.keysWereHeld = true;
    ZidiTimerSource &timers = ZidiTimerSource::system();
    if (!request.menuClosesBy)
        request.menuClosesBy = timers.monotonicSeconds() + menuCloseTimeoutSeconds;
    qCDebug(lcInjection) << "a menu holds the keyboard; waiting for it to close";
    m_keyWait = timers.schedule(
        menuPollSeconds, this,
        [this] {
            const TextInjectionDesktop::KeyboardHolder now = m_desktop->keyboardHolder();
            if (!isMenu(now) || textWindow() != TextWindow::active) {
                m_keyWait.reset();
                // Looked at afresh: the window (the user may have gone on,
                // or closed it), the grab (a lock screen may hold it now,
                // or the menu's program may not have let it go yet) and
                // the field.
                startInsertion();
                return;
            }
            m_current->menuHolder = now;
            if (ZidiTimerSource::system().monotonicSeconds() < *m_current->menuClosesBy)
                return;
            m_keyWait.reset();
            finishAsMenuLeftOpen();
        },
        true);
}

void TextInjectionService::awaitPopupClosed()
{
    // A popover or a chooser of the window holds its focus and grabs
    // nothing: the text would go into its search box or its buttons. It is
    // a menu of the window, waited for as one; once it closes, the toolkit
    // gives the focus back to the field it was opened over.
    Request &request = *m_current;
    request.keysWereHeld = true;
    request.menuHolder = TextInjectionDesktop::KeyboardHolder::menuOfActiveWindow;
    ZidiTimerSource &timers = ZidiTimerSource::system();
    if (!request.menuClosesBy)
        request.menuClosesBy = timers.monotonicSeconds() + menuCloseTimeoutSeconds;
    if (timers.monotonicSeconds() >= *request.menuClosesBy) {
        finishAsMenuLeftOpen();
        return;
    }
    qCDebug(lcInjection) << "a popup of the window has the focus; waiting for it to close";
    // Looked at afresh each time, as after a menu: the window, the grab, the field.
    m_keyWait = timers.schedule(menuPollSeconds, this, [this] {
        m_keyWait.reset();
        startInsertion();
    });
}

bool TextInjectionService::dialogOfTheDictatedWindowInFront() const
{
    const quint32 dictated = m_current->dictated.window;
    const auto active = m_desktop && dictated != 0 ? m_desktop->activeWindow() : std::nullopt;
    return active && m_desktop->isTransientFor(active->window, dictated);
}

void TextInjectionService::finishAsMenuLeftOpen()
{
    if (m_current->programsWindowInTheWay) {
        copyAndFinish(zidiText(QStringLiteral("Another window of the application you dictated into stayed in front "
                                              "for over %1 seconds — copied to clipboard."),
                               QStringLiteral("Dikte ettiğiniz uygulamanın başka bir penceresi %1 saniyeden uzun "
                                              "önde kaldı — panoya kopyalandı."))
                          .arg(int(menuCloseTimeoutSeconds)),
                      TextInjectionOutcome::ReasonCode::menuOpen);
        return;
    }
    // Whose menu it was: one of the window's own, or any other.
    const bool inTheWindow = m_current->menuHolder == TextInjectionDesktop::KeyboardHolder::menuOfActiveWindow;
    copyAndFinish((inTheWindow ? zidiText(QStringLiteral("A menu stayed open in the window for over %1 seconds — "
                                                         "copied to clipboard."),
                                          QStringLiteral("Pencerede bir menü %1 saniyeden uzun açık kaldı — panoya "
                                                         "kopyalandı."))
                               : zidiText(QStringLiteral("A menu stayed open on the screen for over %1 seconds — "
                                                         "copied to clipboard."),
                                          QStringLiteral("Ekranda bir menü %1 saniyeden uzun açık kaldı — panoya "
                                                         "kopyalandı.")))
                      .arg(int(menuCloseTimeoutSeconds)),
                  TextInjectionOutcome::ReasonCode::menuOpen);
}

void TextInjectionService::insertAtFocus()
{
    // Asked now, the application in front would take the text into its own
    // focused field, wherever the user has gone. Once asked, the text goes
    // into the field focused in the window, however long the target works.
    if (const TextWindow where = textWindow(); where != TextWindow::active) {
        finishAsWindowGone(where);
        return;
    }
    m_accessibility->insertAtFocus(m_current->text, m_current->pid, m_current->dictated,
                                   [this](TextInjectionAccessibility::Result result) {
                                       continueAfterAccessibility(Gate::open, result);
                                   });
}

void TextInjectionService::continueAfterAccessibility(Gate gate, TextInjectionAccessibility::Result result)
{
    using Result = TextInjectionAccessibility::Result;
    if (gate == Gate::untrusted) {
        copyAndFinish(zidiText(QStringLiteral("Accessibility permission needed for auto-insert — copied to clipboard."),
                               QStringLiteral("Otomatik yazma için Erişilebilirlik izni gerekli — panoya kopyalandı.")),
                      TextInjectionOutcome::ReasonCode::accessibilityMissing);
        return;
    }
    if (gate == Gate::secureInput) {
        copyAndFinish(zidiText(QStringLiteral("Protected password field detected — copied safely to clipboard."),
                               QStringLiteral("Korumalı parola alanı algılandı — güvenle panoya kopyalandı.")),
                      TextInjectionOutcome::ReasonCode::secureInput);
        return;
    }
    // Which way the text goes next follows from this alone.
    qCDebug(lcInjection) << "the accessibility bus says" << ZidiEnumTable::row(result).rawValue;
    switch (result) {
    case Result::passwordField:
        finishAsPasswordField();
        return;
    case Result::notDictatedElement:
        copyAndFinish(zidiText(QStringLiteral("The focus went from the field you dictated into to another one — "
                                              "copied to clipboard."),
                               QStringLiteral("Odak, dikte ettiğiniz alandan başka bir alana geçti — panoya "
                                              "kopyalandı.")),
                      TextInjectionOutcome::ReasonCode::otherField);
        return;
    case Result::inserted:
        finish(TextInjectionOutcome::injectedViaAX(m_current->appName));
        return;
    case Result::unknownField:
        // A terminal is typed into all the same: its window class says what
        // it is, and its password prompts take the keyboard (the secure
        // input gate above), showing no field the bus would name. Its
        // toolkit's answer on the bus may come late on a busy machine.
        if (const auto target = m_desktop ? m_desktop->pasteTarget() : std::nullopt; target && target->isTerminal) {
            qCDebug(lcInjection) << "the field is unknown but the window is a terminal: typing";
            // Typed or nothing: never a Ctrl+V into a field left unknown.
            afterKeysLetGo(&TextInjectionService::typeIntoTerminal);
            return;
        }
        // It may be a password field: a paste would put the text in it.
        copyAndFinish(zidiText(QStringLiteral("Could not check the focused field — copied to clipboard."),
                               QStringLiteral("Odaktaki alan denetlenemedi — panoya kopyalandı.")),
                      TextInjectionOutcome::ReasonCode::focusedFieldUnknown);
        return;
    case Result::unknownOutcome:
        // A paste now could put the text in twice.
        copyAndFinish(zidiText(QStringLiteral("Text may have been inserted — also copied to clipboard."),
                               QStringLiteral("Metin eklenmiş olabilir — ayrıca panoya kopyalandı.")),
                      TextInjectionOutcome::ReasonCode::insertionUnconfirmed);
        return;
    case Result::focusInPopup:
        m_current->programsWindowInTheWay = false;
        awaitPopupClosed();
        return;
    case Result::noFocusInApplication:
        if (awaitFocusReturn())
            return;
        continueWithPaste();
        return;
    case Result::noFocusedElement:
    case Result::refused:
        continueWithPaste();
        return;
    }
}

void TextInjectionService::finishAsPasswordField()
{
    copyAndFinish(zidiText(QStringLiteral("Secure text field skipped — copied to clipboard."),
                           QStringLiteral("Güvenli metin alanı atlandı — panoya kopyalandı.")),
                  TextInjectionOutcome::ReasonCode::secureField);
}

bool TextInjectionService::awaitFocusReturn()
{
    // A toolkit that gave up its focus to our grab tells the accessibility
    // bus it has it again a moment after the key is let go; asked before
    // then, it names no focused element, and a paste could go nowhere. (An
    // application not on the bus at all, a terminal, is pasted into at once.)
    Request &request = *m_current;
    if (!request.keysWereHeld)
        return false;
    ZidiTimerSource &timers = ZidiTimerSource::system();
    if (!request.focusGiveUpAt)
        request.focusGiveUpAt = timers.monotonicSeconds() + focusReturnTimeoutSeconds;
    if (timers.monotonicSeconds() >= *request.focusGiveUpAt)
        return false;
    qCDebug(lcInjection) << "no focused element yet in the target; asking again";
    m_keyWait = timers.schedule(focusRetrySeconds, this, [this] {
        m_keyWait.reset();
        insertAtFocus();
    });
    return true;
}

void TextInjectionService::continueWithPaste()
{
    afterKeysLetGo(&TextInjectionService::paste);
}

void TextInjectionService::paste()
{
    // A terminal has its text typed: no selection is lent to it.
    const auto target = m_desktop ? m_desktop->pasteTarget() : std::nullopt;
    if (target && target->isTerminal) {
        typeIntoTerminal();
        return;
    }
    // Which client has the focus: a paste that goes wrong is told from a
    // focus elsewhere than the text's window.
    qCDebug(lcInjection) << "pasting with Ctrl+V into client"
                         << (target ? QString::number(target->client, 16) : QStringLiteral("none"));
    m_paste = new TextInjectionPaste(m_desktop.get(), m_current->text, m_current->preserveClipboard, this);
    if (m_current->window)
        m_paste->sendOnlyWhile([this] { return textWindow() == TextWindow::active; });
    connect(m_paste, &TextInjectionPaste::waitingForPreviousContent, this,
            &TextInjectionService::waitingForPreviousClipboard);
    connect(m_paste, &TextInjectionPaste::finished, this, [this](TextInjectionPaste::Result result) {
        const QString lost = previousContentLost(m_paste->clipboardLoss());
        // A paste that ended at the ceiling, its target starved or held for
        // good, shows less than the bound of its last wait.
        qCDebug(lcInjection) << "paste ended:" << int(result) << "with" << m_paste->targetTimeCountedMs()
                             << "ms of the target's time counted";
        m_paste->deleteLater();
        m_paste = nullptr;
        switch (result) {
        case TextInjectionPaste::Result::pasted:
            if (!lost.isEmpty()) {
                finish(TextInjectionOutcome::injectedViaPaste(m_current->appName, lost,
                                                              TextInjectionOutcome::ReasonCode::previousClipboardLost));
                return;
            }
            finish(TextInjectionOutcome::injectedViaPaste(m_current->appName));
            return;
        case TextInjectionPaste::Result::usersCopyKept:
            // Put on the clipboard, the text would replace the user's copy.
            finish(TextInjectionOutcome::copiedToClipboardOnly(
                zidiText(QStringLiteral("You copied something while the dictation waited to be pasted: your copy "
                                        "is kept on the clipboard, and the dictation was not pasted. It is in the "
                                        "history."),
                         QStringLiteral("Dikte yapıştırılmayı beklerken bir şey kopyaladınız: kopyanız panoda "
                                        "korundu ve dikte yapıştırılmadı. Geçmişte duruyor.")),
                TextInjectionOutcome::ReasonCode::usersCopyKept));
            return;
        case TextInjectionPaste::Result::notSent:
            copyAndFinish(notSentReason(), TextInjectionOutcome::ReasonCode::pasteFailed);
            return;
        case TextInjectionPaste::Result::notTaken:
            copyAndFinish(zidiText(QStringLiteral("The application did not take the pasted text — copied to clipboard."),
                                   QStringLiteral("Uygulama yapıştırılan metni almadı — panoya kopyalandı.")),
                          TextInjectionOutcome::ReasonCode::pasteFailed);
            return;
        case TextInjectionPaste::Result::windowLeft:
            finishAsWindowGone(textWindow() == TextWindow::closed ? TextWindow::closed : TextWindow::left);
            return;
        }
    });
    m_paste->start();
}

void TextInjectionService::typeIntoTerminal()
{
    if (const TextWindow where = textWindow(); where != TextWindow::active) {
        finishAsWindowGone(where);
        return;
    }
    switch (m_desktop->typeText(m_current->text)) {
    case TextInjectionDesktop::Typing::typed:
        finish(TextInjectionOutcome::injectedViaPaste(m_current->appName));
        return;
    case TextInjectionDesktop::Typing::tooManyMissing:
        copyAndFinish(zidiText(QStringLiteral("The dictation holds more characters your keyboard lacks than there are "
                                              "free keys to type them with — copied to clipboard."),
                               QStringLiteral("Dikte, klavyenizde olmayan karakterlerden onları yazmaya yetecek boş "
                                              "tuştan fazlasını içeriyor — panoya kopyalandı.")),
                      TextInjectionOutcome::ReasonCode::pasteFailed);
        return;
    case TextInjectionDesktop::Typing::keyboardState:
        copyAndFinish(zidiText(QStringLiteral("Your keyboard's state (a key latched for the next one, or how its "
                                              "Caps Lock acts) would change characters of the dictation — copied "
                                              "to clipboard."),
                               QStringLiteral("Klavyenizin durumu (bir sonraki tuşa bağlanmış bir tuş ya da Caps Lock "
                                              "ayarı) diktenin karakterlerini değiştirirdi — panoya kopyalandı.")),
                      TextInjectionOutcome::ReasonCode::pasteFailed);
        return;
    case TextInjectionDesktop::Typing::notSent:
        copyAndFinish(notSentReason(), TextInjectionOutcome::ReasonCode::pasteFailed);
        return;
    }
}

TextInjectionService::TextWindow TextInjectionService::textWindow() const
{
    if (!m_desktop)
        return TextWindow::active;
    // The window dictated into is gone: the text was for it, not for the
    // one the window manager made active after it.
    if (m_current->dictated.windowNote != 0 && m_desktop->textWindowClosed(m_current->dictated.windowNote))
        return TextWindow::closed;
    const std::optional<quint32> window = m_current->window;
    if (!window)
        return TextWindow::active;
    // A window manager may go on naming a closed window active, and the
    // server gives its id to new windows.
    if (m_desktop->textWindowClosed(m_current->windowNote))
        return TextWindow::closed;
    const auto active = m_desktop->activeWindow();
    return active && active->window == *window ? TextWindow::active : TextWindow::left;
}

void TextInjectionService::finishAsWindowGone(TextWindow where)
{
    if (where == TextWindow::closed) {
        qCDebug(lcInjection) << "the window the text is for was closed";
        copyAndFinish(zidiText(QStringLiteral("The window you dictated into was closed — copied to clipboard."),
                               QStringLiteral("Dikte ettiğiniz pencere kapatıldı — panoya kopyalandı.")),
                      TextInjectionOutcome::ReasonCode::windowClosed);
        return;
    }
    qCDebug(lcInjection) << "the window the text is for is no longer active";
    copyAndFinish(zidiText(QStringLiteral("You moved to another window — copied to clipboard."),
                           QStringLiteral("Başka bir pencereye geçtiniz — panoya kopyalandı.")),
                  TextInjectionOutcome::ReasonCode::windowLeft);
}

void TextInjectionService::copyAndFinish(const QString &reason, TextInjectionOutcome::ReasonCode code)
{
    copyPlainText(m_current->text);
    finish(TextInjectionOutcome::copiedToClipboardOnly(reason, code));
}

void TextInjectionService::finish(const TextInjectionOutcome &outcome)
{
    const std::shared_ptr<Request> request = std::exchange(m_current, nullptr);
    qCDebug(lcInjection) << "injection finished:" << int(outcome.kind()) << outcome.reason();
    request->promise.addResult(outcome);
    request->promise.finish();
    QMetaObject::invokeMethod(this, &TextInjectionService::startNext, Qt::QueuedConnection);
}
