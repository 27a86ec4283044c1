// The application dictated text is injected into in the tests: one window
// with a plain line field, a password field, a multi-line field, a field
// without any accessible text (it takes only key presses and paste), a
// button (it takes the focus, and no text) and a list of choices that takes
// no focus, as a tool bar's does. Its menus are Qt's own popups.
//
// Commands on stdin, one per line (texts in base64 of UTF-8):
//   focus <plain|password|notes|keys|button>  put the keyboard focus there
//   copy <text>                         own the clipboard with this text
//   copy-with-image <text>              the same, with a 4x4 red image beside it
//   copy-slowly <ms> <text>             own the clipboard with this text, busy computing that long
//                                       before each answer, as a program making a large one is
//                                       (says "asked <type>" as it starts each)
//   copy-sleepily <ms> <text>           the same, asleep that long instead, as a program held up by
//                                       a disk or by the display server is
//   copy-until <path> <text>            the same, busy computing until a file is at that path (base64)
//   copy-image <path>                   own the clipboard with the picture in that file (base64),
//                                       as an image viewer does: Qt offers it in every form it writes
//   clear <field>                       empty a field
//   read-clipboard                      report "clipboard <text> <width>x<height> <colour of pixel 2,2>"
//   select <field> <start> <end>        select part of a line field
//   set <field> <text> <start> <end>    replace a field's text, then select from
//                                       start to end (the caret at end); says "set"
//   copy-on-paste <text>                after the next paste, copy this text
//   die-on-paste                        exit at the next Ctrl+V, before reading the clipboard
//   busy-in-paste <ms>                  at the next paste into "keys", busy computing that
//                                       long between asking for the hint and for the text
//   fetch-again-in-paste stop           at the next paste into "keys", ask for the text, say
//                                       "fetched", stop (SIGSTOP) until let go on, then ask
//                                       for it again: the field takes the second answer
//   fetch-again-in-paste starve <cpu>   the same, its main thread going to processor <cpu> at
//                                       nice 19 instead of stopping, and computing for
//                                       starvedWorkMs of its own processor time there
//   busy-worker                         start a thread that computes as long as the program
//                                       runs, as a program busy in the background is; says
//                                       "worker <its thread id>"
//   hang-until <path>                   stop answering anyone until a file is at that path (base64)
//   work <ms>                           the same, busy computing all the while
//   work-until <path>                   busy computing so until a file is at that path (base64)
//   stall-after-change <ms>             the same, right after the next change of the plain field
//   where-menu <context|choices>        report where a click opens the plain field's context
//                                       menu (the right button) or the list's choices (the left)
//   popup-menu                          open a menu at the pointer, as a tray icon's program
//                                       does when its icon is clicked, the window left as it is
//   menu-with-field                     open a menu under the plain field holding a line field
//                                       of its own ("menufield", a widget action), the focus
//                                       in it, as a search box in an application's menu
//   quit
// Reports on stdout: "ready", "focus <field> <0|1 window active>",
// "text <field> <text>" after every change, "pasted <field>", at a paste
// "hint <value of the clipboard managers' secret hint, or none>",
// "menu-at <x> <y> <button>", and "menu 1" when any of its menus or lists
// of choices shows, "menu 0" when it closes.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTextCursor>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <QWidget>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <utility>

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace {

void report(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QByteArray encoded(const QString &text)
{
    return text.toUtf8().toBase64();
}

QString decoded(const QByteArray &base64)
{
    return QString::fromUtf8(QByteArray::fromBase64(base64));
}

// Computes for `ms` of this thread's own processor time: however long a
// thread kept from its processor takes over it.
void computeFor(qint64 ms)
{
    const auto used = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    };
    for (const qint64 end = used() + ms; used() < end;) {
        // the clock's reads are the work
    }
}

// Computes for `ms`, answering nobody meanwhile, as a busy application does.
void busyFor(qint64 ms)
{
    QElapsedTimer working;
    working.start();
    while (!working.hasExpired(ms)) {
        // the clock's reads are the work
    }
}

// Clipboard content its program is slow to give: each answer is computed
// (or waited on, asleep) for a while first.
class SlowMimeData final : public QMimeData
{
public:
    enum class Delay { busy, asleep };
    SlowMimeData(qint64 delayMs, Delay delay) : m_delayMs(delayMs), m_delay(delay) {}
    // Busy until a file is at `releasePath`: the test says when the answer
    // comes, whatever pace the machine keeps.
    explicit SlowMimeData(QString releasePath) : m_delay(Delay::busy), m_releasePath(std::move(releasePath)) {}

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        report("asked " + mimeType.toLatin1());
        if (!m_releasePath.isEmpty()) {
            while (!QFileInfo::exists(m_releasePath)) {
                // the look at the file is the work
            }
        } else if (m_delay == Delay::busy) {
            busyFor(m_delayMs);
        } else {
            QThread::msleep(quint64(m_delayMs));
        }
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    qint64 m_delayMs = 0;
    Delay m_delay;
    QString m_releasePath;
};

// A focusable field with no accessible text: it learns text only from
// key presses and from Ctrl+V.
class KeysField : public QWidget
{
public:
    KeysField()
    {
        setObjectName(QStringLiteral("keys"));
        setFocusPolicy(Qt::StrongFocus);
        setMinimumHeight(30);
    }

    QString text;
    qint64 busyInPasteMs = 0;
    // fetch-again-in-paste: empty for none, "stop" or "starve".
    QByteArray fetchAgain;
    int starveOn = 0;
    // Well within the time a target is given after its first fetch to ask
    // for the rest (100 ms), so that only the starving makes it late.
    static constexpr qint64 starvedWorkMs = 20;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->matches(QKeySequence::Paste)) {
            const QMimeData *content = QGuiApplication::clipboard()->mimeData();
            const QByteArray hint = content ? content->data(QStringLiteral("x-kde-passwordManagerHint")) : QByteArray();
            report("hint " + (hint.isEmpty() ? QByteArray("none") : hint));
            busyFor(std::exchange(busyInPasteMs, 0));
            QString fetched = QGuiApplication::clipboard()->text();
            if (const QByteArray again = std::exchange(fetchAgain, QByteArray()); !again.isEmpty()) {
                report("fetched " + encoded(fetched));
                if (again == "stop") {
                    ::raise(SIGSTOP);
                } else {
                    cpu_set_t set;
                    CPU_ZERO(&set);
                    CPU_SET(starveOn, &set);
                    ::setpriority(PRIO_PROCESS, id_t(::gettid()), 19);
                    ::sched_setaffinity(0, sizeof set, &set);
                    computeFor(starvedWorkMs);
                }
                fetched = QGuiApplication::clipboard()->text();
            }
            text += fetched;
        } else
            text += event->text();
        report("text keys " + encoded(text));
    }
};

class Target : public QWidget
{
public:
    Target()
    {
        setWindowTitle(QStringLiteral("injection target"));
        auto *layout = new QVBoxLayout(this);
        m_plain.setObjectName(QStringLiteral("plain"));
        m_password.setObjectName(QStringLiteral("password"));
        m_password.setEchoMode(QLineEdit::Password);
        m_notes.setObjectName(QStringLiteral("notes"));
        m_button.setObjectName(QStringLiteral("button"));
        m_button.setText(QStringLiteral("Load"));
        for (QWidget *field : fields())
            layout->addWidget(field);
        m_choices.setObjectName(QStringLiteral("choices"));
        m_choices.addItems({QStringLiteral("Small"), QStringLiteral("Medium"), QStringLiteral("Large")});
        m_choices.setFocusPolicy(Qt::NoFocus);
        layout->addWidget(&m_choices);
        m_popup.addAction(QStringLiteral("Show"));
        m_popup.addAction(QStringLiteral("Quit"));
        // The widget action owns its field.
        auto *fieldAction = new QWidgetAction(&m_fieldMenu);
        m_menuField = new QLineEdit;
        m_menuField->setObjectName(QStringLiteral("menufield"));
        fieldAction->setDefaultWidget(m_menuField);
        m_fieldMenu.addAction(fieldAction);
        m_fieldMenu.addAction(QStringLiteral("Find next"));
        connect(m_menuField, &QLineEdit::textChanged, this,
                [](const QString &text) { report("text menufield " + encoded(text)); });
        // The fields' paste keys, and any popup of the program: the field's
        // context menu (made anew at each click), the list's choices, the
        // menu opened at the pointer.
        qApp->installEventFilter(this);
        connect(&m_plain, &QLineEdit::textChanged, this, [this](const QString &text) {
            report("text plain " + encoded(text));
            // Busy right inside the change, so whoever made it waits for its answer.
            if (const unsigned long stall = std::exchange(m_stallAfterChange, 0))
                QThread::msleep(stall);
        });
        connect(&m_password, &QLineEdit::textChanged, this,
                [](const QString &text) { report("text password " + encoded(text)); });
        connect(&m_notes, &QPlainTextEdit::textChanged, this,
                [this] { report("text notes " + encoded(m_notes.toPlainText())); });
        connect(qApp, &QApplication::focusChanged, this, [this] { reportFocus(); });
        connect(qApp, &QGuiApplication::applicationStateChanged, this, [this] { reportFocus(); });
        resize(400, 300);
    }

    void command(const QByteArray &line)
    {
        const QList<QByteArray> words = line.trimmed().split(' ');
        const QByteArray &verb = words.value(0);
        if (verb == "focus") {
            if (QWidget *field = findChild<QWidget *>(QString::fromLatin1(words.value(1)))) {
                activateWindow();
                raise();
                field->setFocus();
            }
            reportFocus();
        } else if (verb == "copy") {
            QGuiApplication::clipboard()->setText(decoded(words.value(1)));
            report("copied");
        } else if (verb == "copy-with-image") {
            auto *content = new QMimeData;
            content->setText(decoded(words.value(1)));
            QImage image(4, 4, QImage::Format_RGB32);
            image.fill(Qt::red);
            content->setImageData(image);
            QGuiApplication::clipboard()->setMimeData(content);
            report("copied");
        } else if (verb == "copy-slowly" || verb == "copy-sleepily") {
            auto *content = new SlowMimeData(words.value(1).toLongLong(), verb == "copy-slowly"
                                                                              ? SlowMimeData::Delay::busy
                                                                              : SlowMimeData::Delay::asleep);
            content->setText(decoded(words.value(2)));
            QGuiApplication::clipboard()->setMimeData(content);
            report("copied");
        } else if (verb == "copy-until") {
            auto *content = new SlowMimeData(decoded(words.value(1)));
            content->setText(decoded(words.value(2)));
            QGuiApplication::clipboard()->setMimeData(content);
            report("copied");
        } else if (verb == "copy-image") {
            QGuiApplication::clipboard()->setImage(QImage(decoded(words.value(1))));
            report("copied");
        } else if (verb == "read-clipboard") {
            const QClipboard *clipboard = QGuiApplication::clipboard();
            const QImage image = clipboard->image();
            report("clipboard " + encoded(clipboard->text()) + ' ' + QByteArray::number(image.width()) + 'x'
                   + QByteArray::number(image.height()) + ' '
                   + (image.isNull() ? QByteArray("none") : image.pixelColor(2, 2).name().toLatin1()));
        } else if (verb == "clear") {
            if (auto *lineField = findChild<QLineEdit *>(QString::fromLatin1(words.value(1))))
                lineField->clear();
            else if (words.value(1) == "notes")
                m_notes.clear();
            else if (words.value(1) == "keys")
                m_keys.text.clear();
            report("cleared");
        } else if (verb == "select") {
            if (auto *field = findChild<QLineEdit *>(QString::fromLatin1(words.value(1)))) {
                const int start = words.value(2).toInt();
                field->setSelection(start, words.value(3).toInt() - start);
            }
            report("selected");
        } else if (verb == "set") {
            const QString text = decoded(words.value(2));
            const int start = words.value(3).toInt();
            const int end = words.value(4).toInt();
            if (auto *lineField = findChild<QLineEdit *>(QString::fromLatin1(words.value(1)))) {
                lineField->setText(text);
                lineField->setSelection(start, end - start);
            } else if (words.value(1) == "notes") {
                m_notes.setPlainText(text);
                QTextCursor cursor = m_notes.textCursor();
                cursor.setPosition(start);
                cursor.setPosition(end, QTextCursor::KeepAnchor);
                m_notes.setTextCursor(cursor);
            }
            report("set");
        } else if (verb == "copy-on-paste") {
            m_copyOnPaste = decoded(words.value(1));
            report("armed");
        } else if (verb == "busy-in-paste") {
            m_keys.busyInPasteMs = words.value(1).toLongLong();
            report("armed");
        } else if (verb == "fetch-again-in-paste") {
            m_keys.fetchAgain = words.value(1);
            m_keys.starveOn = words.value(2).toInt();
            report("armed");
        } else if (verb == "busy-worker") {
            const auto worker = std::make_shared<std::atomic<pid_t>>(0);
            std::thread([worker] {
                worker->store(::gettid());
                worker->notify_one();
                for (std::atomic<quint64> turns = 0;; turns.fetch_add(1, std::memory_order_relaxed)) {
                }
            }).detach();
            worker->wait(0);
            report("worker " + QByteArray::number(worker->load()));
        } else if (verb == "die-on-paste") {
            m_dieOnPaste = true;
            report("armed");
        } else if (verb == "hang-until") {
            report("hanging");
            const QString path = decoded(words.value(1));
            while (!QFileInfo::exists(path))
                QThread::msleep(20);
        } else if (verb == "work") {
            report("working");
            busyFor(words.value(1).toLongLong());
        } else if (verb == "work-until") {
            report("working");
            const QString path = decoded(words.value(1));
            while (!QFileInfo::exists(path)) {
                // the look at the file is the work
            }
        } else if (verb == "stall-after-change") {
            m_stallAfterChange = words.value(1).toULong();
            report("armed");
        } else if (verb == "where-menu") {
            const bool context = words.value(1) == "context";
            QWidget *opener = context ? static_cast<QWidget *>(&m_plain) : &m_choices;
            const QPoint at = opener->mapToGlobal(opener->rect().center());
            report("menu-at " + QByteArray::number(at.x()) + ' ' + QByteArray::number(at.y()) + ' '
                   + (context ? '3' : '1'));
        } else if (verb == "popup-menu") {
            m_popup.popup(QCursor::pos());
        } else if (verb == "menu-with-field") {
            m_fieldMenu.popup(m_plain.mapToGlobal(m_plain.rect().bottomLeft()));
            m_fieldMenu.setActiveAction(m_fieldMenu.actions().constFirst());
            m_menuField->setFocus();
            reportFocus();
        } else if (verb == "quit") {
            qApp->quit();
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
            const auto *widget = qobject_cast<QWidget *>(watched);
            if (widget && widget->isWindow() && widget->windowType() == Qt::Popup)
                report(event->type() == QEvent::Show ? "menu 1" : "menu 0");
            return false;
        }
        if (event->type() != QEvent::KeyPress || !static_cast<QKeyEvent *>(event)->matches(QKeySequence::Paste))
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || !fields().contains(widget))
            return false;
        if (m_dieOnPaste)
            ::_exit(3);
        const QByteArray field = watched->objectName().toLatin1();
        QTimer::singleShot(0, this, [this, field] {
            report("pasted " + field);
            if (!m_copyOnPaste.isNull())
                QGuiApplication::clipboard()->setText(std::exchange(m_copyOnPaste, QString()));
        });
        return false;
    }

private:
    QList<QWidget *> fields() { return {&m_plain, &m_password, &m_notes, &m_keys, &m_button}; }

    void reportFocus()
    {
        QWidget *focused = QApplication::focusWidget();
        report("focus " + (focused ? focused->objectName().toLatin1() : QByteArray("none")) + ' '
               + (isActiveWindow() ? '1' : '0'));
    }

    QLineEdit m_plain;
    QLineEdit m_password;
    QPlainTextEdit m_notes;
    KeysField m_keys;
    QPushButton m_button;
    QComboBox m_choices;
    QMenu m_popup;
    QMenu m_fieldMenu;
    QLineEdit *m_menuField = nullptr;
    QString m_copyOnPaste;
    bool m_dieOnPaste = false;
    unsigned long m_stallAfterChange = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Target target;
    target.show();
    target.activateWindow();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &target, [&] {
        char buffer[65536];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, count);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            target.command(pending.left(end));
            pending.remove(0, end + 1);
        }
    });
    report("ready");
    return app.exec();
}
