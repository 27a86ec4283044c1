// "vozozodod:" links: the host names the command, the meeting command reads
// its path and title, and anything else (foreign schemes, unknown hosts,
// malformed text) yields no command.
#include "VozoZododCore/Commands/VoiceURLCommand.h"

#include <QTest>

Q_DECLARE_METATYPE(std::optional<VoiceURLCommand>)

class tst_VoiceURLCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest runs this slot once before parse() and then calls parse() for each row added here, so
    // a wrong result is reported under the name of its row.
    void parse_data();
    void parse();
    void parsesArbitraryBytesWithoutCrashing();
};

void tst_VoiceURLCommand::parse_data()
{
    using K = VoiceURLCommand::Kind;
    using Result = std::optional<VoiceURLCommand>;
    const Result none;
    QTest::addColumn<QString>("link");
    QTest::addColumn<Result>("expected");

    QTest::newRow("dictate") << "vozozodod://dictate" << Result({K::dictate, {}});
    QTest::newRow("scheme and host in upper case") << "VOZOZODOD://Start" << Result({K::dictate, {}});
    QTest::newRow("stop") << "vozozodod://stop" << Result({K::stop, {}});
    QTest::newRow("studio") << "vozozodod://studio" << Result({K::open, {}});
    QTest::newRow("open ignores path and query") << "vozozodod://open/anything?x=1" << Result({K::open, {}});
    QTest::newRow("meeting") << "vozozodod://meeting" << Result({K::meetingStart, {}});
    QTest::newRow("meeting with root path") << "vozozodod://meeting/" << Result({K::meetingStart, {}});
    QTest::newRow("meeting start with padded title") << "vozozodod://meeting/start?title=%20Weekly%20sync%20"
                                                     << Result({K::meetingStart, QString("Weekly sync")});
    QTest::newRow("title name in any case, blank value") << "vozozodod://meeting/START?Title=" << Result({K::meetingStart, {}});
    // The blank first title settles the matter: %20 trims to nothing, so the command has no title,
    // and "Second" is not used as a fallback.
    QTest::newRow("only the first title counts") << "vozozodod://meeting?title=%20&title=Second"
                                                 << Result({K::meetingStart, {}});
    // %C3%96 is the UTF-8 form of Ö, while the plus sign must stay a plus sign and not turn into a
    // space.
    QTest::newRow("title with encoded UTF-8 and plus") << "vozozodod://meeting?TITLE=%C3%96zet+1"
                                                       << Result({K::meetingStart, QString::fromUtf8("Özet+1")});
    QTest::newRow("meeting stop drops the title") << "vozozodod://meeting/stop?title=X" << Result({K::meetingStop, {}});
    QTest::newRow("meeting with unknown part") << "vozozodod://meeting/pause" << none;
    QTest::newRow("no host") << "vozozodod:dictate" << none;
    QTest::newRow("empty host, command in path") << "vozozodod:///dictate" << none;
    QTest::newRow("foreign scheme") << "otherapp://dictate" << none;
    QTest::newRow("unknown command") << "vozozodod://record" << none;
    QTest::newRow("host with a prefix") << "vozozodod://dictatenow" << none;
    QTest::newRow("no scheme") << "dictate" << none;
    QTest::newRow("empty") << "" << none;
    QTest::newRow("broken percent escapes") << "vozozodod://meeting?title=%ZZ%" << Result({K::meetingStart, QString("%ZZ%")});
    // The bytes FF and FE never occur in valid UTF-8, so each one decodes to U+FFFD, written here
    // as EF BF BD. The link still yields a command, with those two characters as its title.
    QTest::newRow("percent-encoded invalid UTF-8 title") << "vozozodod://meeting?title=%FF%FE"
                                                         << Result({K::meetingStart, QString::fromUtf8("\xef\xbf\xbd\xef\xbf\xbd")});
    QTest::newRow("invalid host characters") << "vozozodod://dic tate" << none;
}

void tst_VoiceURLCommand::parse()
{
    QFETCH(QString, link);
    QFETCH(std::optional<VoiceURLCommand>, expected);
    const std::optional<VoiceURLCommand> actual = VoiceURLCommand::parse(link);
    // QCOMPARE leaves the function on a mismatch, so past this line the two optionals are both
    // filled or both empty, and expected can be dereferenced once actual is known to hold a value.
    QCOMPARE(actual.has_value(), expected.has_value());
    if (actual) {
        QCOMPARE(int(actual->kind), int(expected->kind));
        QCOMPARE(actual->title, expected->title);
    }
}

// Beyond surviving the input, parse() must keep one rule here: a title that is present has visible
// text, because a blank one is reported as no title.
void tst_VoiceURLCommand::parsesArbitraryBytesWithoutCrashing()
{
    // A deterministic spread of hostile inputs around valid links.
    const QByteArray pieces[] = {"vozozodod://", "meeting", "/start", "?title=", "%", "%00", "\xff\xfe", "[::1]",
                                 "@", ":99999", "#frag", "&title=x", "\n", " ", "//", "%2F"};
    quint32 state = 12345;
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes;
        for (int n = 0; n < 6; ++n) {
            // Unsigned arithmetic wraps modulo 2^32, and the fixed seed gives the same links on
            // every run. The index comes from the upper half because the low bits of such a
            // generator repeat after short cycles. The first step gives 87628868, which shifted
            // right by 16 is 1337, and 1337 % 16 picks entry 9, ":99999".
            state = state * 1664525U + 1013904223U;
            bytes += pieces[(state >> 16) % std::size(pieces)];
        }
        const std::optional<VoiceURLCommand> command = VoiceURLCommand::parse(QString::fromUtf8(bytes));
        if (command && command->title)
            QVERIFY(!command->title->trimmed().isEmpty());
    }
}

QTEST_GUILESS_MAIN(tst_VoiceURLCommand)
#include "tst_VoiceURLCommand.moc"
