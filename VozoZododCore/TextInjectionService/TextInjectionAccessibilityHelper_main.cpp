// vozozodod-accessibility: the accessibility calls of text injection, in a
// process of their own (see TextInjectionAccessibility_p.h for why). One
// thread, no event loop. Reads requests from standard input, one a line:
//     insert <pid> <text as base64 UTF-8>
// and answers each on standard output with
//     sending                (right before the text goes to the application)
//     result <Result name>
// Ends when standard input closes. The text never appears in the arguments
// or the environment, where other users' tools could read it.
#include "TextInjectionAccessibility_p.h"

#include <QByteArray>
#include <QList>

#include <cstdio>
#include <iostream>
#include <string>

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

} // namespace

int main()
{
    using TextInjectionAccessibility::Result;
    std::string line;
    while (std::getline(std::cin, line)) {
        const QList<QByteArray> words = QByteArray::fromStdString(line).split(' ');
        if (words.size() != 3 || words.at(0) != "insert") {
            say("error");
            continue;
        }
        bool numeric = false;
        const qint64 pid = words.at(1).toLongLong(&numeric);
        const auto decoded = QByteArray::fromBase64Encoding(words.at(2), QByteArray::AbortOnBase64DecodingErrors);
        if (!numeric || pid < 0 || !decoded) {
            say("error");
            continue;
        }
        const Result result =
            TextInjectionAccessibility::insertAtFocus(QString::fromUtf8(*decoded), pid, &announceSending);
        const QByteArray reply = "result " + QByteArray(ZidiEnumTable::row(result).rawValue);
        say(reply.constData());
    }
    return 0;
}
