// vozozodod-accessibility: the accessibility calls of text injection, in a
// process of their own (see TextInjectionAccessibility_p.h for why). One
// thread. Says
//     ready
// once it follows the focus events of the accessibility bus and has looked
// for the element that has the focus already, asking a busy application again
// for a few seconds unless a request comes (or knows there is no bus), and
// keeps following them while it waits for requests on
// standard input, one a line:
//     element <pid>
//     insert <pid> <text as base64 UTF-8> [<the dictated element's handle>]
// It answers each on standard output in turn, an element with
//     element <1 when a password field, else 0> <handle>
//     element -              (none known)
// an insertion with
//     sending                (right before the text goes to the application)
//     result <Result name>
// Ends when standard input closes. The text never appears in the arguments
// or the environment, where other users' tools could read it.
#include "TextInjectionAccessibility_p.h"

#include <QByteArray>
#include <QList>

#include <cerrno>
#include <cstdio>

#include <poll.h>
#include <unistd.h>

namespace {

void say(const char *line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void announceSending()
{
    say("sending");
}

void handle(const QByteArray &line)
{
    using TextInjectionAccessibility::Result;
    const QList<QByteArray> words = line.split(' ');
    bool numeric = false;
    const qint64 pid = words.value(1).toLongLong(&numeric);
    if (words.size() == 2 && words.at(0) == "element" && numeric && pid >= 0) {
        const std::optional<TextInjectionDictatedElement> element = TextInjectionAccessibility::dictatedElement(pid);
        const QByteArray reply = element ? "element " + QByteArray(element->password ? "1 " : "0 ") + element->handle
                                         : QByteArray("element -");
        say(reply.constData());
        return;
    }
    if ((words.size() != 3 && words.size() != 4) || words.at(0) != "insert") {
        say("error");
        return;
    }
    const auto decoded = QByteArray::fromBase64Encoding(words.at(2), QByteArray::AbortOnBase64DecodingErrors);
    if (!numeric || pid < 0 || !decoded) {
        say("error");
        return;
    }
    const Result result = TextInjectionAccessibility::insertAtFocus(QString::fromUtf8(*decoded), pid, words.value(3),
                                                                    &announceSending);
    const QByteArray reply = "result " + QByteArray(ZidiEnumTable::row(result).rawValue);
    say(reply.constData());
}

// Whether a request (or the end of input) waits to be read.
bool inputWaiting()
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return ::poll(&input, 1, 0) > 0;
}

} // namespace

int main()
{
    TextInjectionAccessibility::startFollowingFocus(&inputWaiting);
    say("ready");
    QByteArray pending;
    for (;;) {
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            handle(line);
        }
        TextInjectionAccessibility::waitForInput(STDIN_FILENO);
        char chunk[65536];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return 0;
        pending.append(chunk, got);
    }
}
