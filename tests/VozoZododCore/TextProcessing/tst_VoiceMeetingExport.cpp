/*
 * Pins down the text that VoiceTextProcessor produces for meetings: the offline summary, the
 * Markdown and SRT exports, the time order of segments and the two timestamp formats. Each _data
 * slot fills a table, and Qt Test runs the slot of the matching name once per row, so a new case
 * is only a new row. Expected strings are compared in full, which makes blank lines, trailing
 * newlines and stray spaces part of the contract. Rows build their input with the helpers below
 * and share no changing state. The time order test ties the parts together by requiring insertion,
 * sorting and the Markdown export to agree.
 */
#include "VozoZododCore/TextProcessing/VoiceTextProcessor.h"

#include <QtTest>

#include <limits>

using namespace Qt::StringLiterals;
using Segments = QList<MeetingTranscriptSegment>;

namespace {

// Every call draws a new random id, so a test that compares whole segments has to work on copies
// of the same segment, not on a second call with equal arguments.
MeetingTranscriptSegment segment(const QString &text, double start = 0, double end = 1,
                                 MeetingSpeaker speaker = MeetingSpeaker::me)
{
    return {QUuid::createUuid(), start, end, speaker, text};
}

// All segments get the default times 0 to 1, so in the summary tests only the position in the list
// can decide the order.
Segments segmentsOf(const QStringList &texts)
{
    Segments segments;
    for (const QString &text : texts)
        segments.append(segment(text));
    return segments;
}

// Builds a finished meeting with a fixed start, so that the header of the export can be written
// out in the expected text.
MeetingSession meeting(const Segments &segments, const QString &summary = QString(), const QStringList &actions = {})
{
    // The 250 ms are there on purpose: the Markdown rows expect 14:07:09, so the fraction must not
    // show up in the date line.
    const QDateTime start = QDateTime::fromString(u"2026-03-05T14:07:09.250Z"_s, Qt::ISODateWithMs);
    // 3725 s is 3600 + 2 * 60 + 5, which the Markdown header shows as 01:02:05.
    return {QUuid::createUuid(), u"Weekly sync"_s, start, start.addSecs(3725), segments, summary, actions, {}};
}

} // namespace

class tst_VoiceMeetingExport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test looks up data slots by name: X_data must stay spelled like X plus the suffix, or X
    // runs without its table.
    void offlineSummary_data();
    void offlineSummary();
    void markdown_data();
    void markdown();
    void srt_data();
    void srt();
    void timeOrder_data();
    void timeOrder();
    void clockTimestamp_data();
    void clockTimestamp();
    void srtTimestamp_data();
    void srtTimestamp();
};

// The rows fix which sentences become bullets, in what order, which of them are also actions, and
// what stands in when no sentence qualifies.
void tst_VoiceMeetingExport::offlineSummary_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<VoiceLanguageMode>("language");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QStringList>("actions");

    using L = VoiceLanguageMode;
    // Segments that hold only blanks count as no speech, the same as the empty list in the next
    // row.
    QTest::newRow("no speech") << QStringList{u" "_s, QString()} << L::english
                               << u"## Summary\nNo transcribed speech segments yet."_s << QStringList();
    QTest::newRow("no speech, Turkish") << QStringList() << L::turkish
                                        << u"## Özet\nHenüz çözümlenmiş konuşma segmenti yok."_s << QStringList();
    // The text is too short to be picked as a sentence, so it is quoted as spoken, without a
    // capital or a final period.
    QTest::newRow("only short sentences") << QStringList{u"ok thanks"_s} << L::english
                                          << u"## Meeting Summary (Offline)\n- ok thanks"_s << QStringList();
    // The blank segment is skipped and does not use up one of the three places, so "yes" still
    // gets in and "no" is dropped. Texts are joined with one space but not trimmed: " hi " keeps
    // its own blanks, which gives two spaces on both sides of it.
    QTest::newRow("fallback quotes three segments as stored")
        << QStringList{u" hi "_s, u"  "_s, u"ok then"_s, u"yes"_s, u"no"_s} << L::english
        << u"## Meeting Summary (Offline)\n-  hi  ok then yes"_s << QStringList();
    // An action sentence appears twice in the Markdown, as a bullet and as a check box, and once
    // more in the returned list, there without the check box.
    QTest::newRow("action sentence") << QStringList{u"we will send the report tomorrow"_s} << L::english
                                     << u"## Meeting Summary (Offline)\n- We will send the report tomorrow.\n\n"
                                        "## Action Items\n- [ ] We will send the report tomorrow."_s
                                     << QStringList{u"We will send the report tomorrow."_s};
    // The question mark already ends the sentence, so no period is added.
    QTest::newRow("Turkish action sentence") << QStringList{u"raporu yarın gönderelim mi?"_s} << L::turkish
                                             << u"## Toplantı Özeti (Çevrimdışı)\n- Raporu yarın gönderelim mi?\n\n"
                                                "## Aksiyon Maddeleri\n- [ ] Raporu yarın gönderelim mi?"_s
                                             << QStringList{u"Raporu yarın gönderelim mi?"_s};

    // 25 words without a keyword. The three-word sentence with "review" is spoken second but must
    // be listed first, so the score for a keyword has to exceed what length alone can bring here.
    const QString longSentence = u"word "_s.repeated(24) + u"end"_s;
    QTest::newRow("keyword outweighs length") << QStringList{longSentence, u"review it now"_s} << L::english
                                              << u"## Meeting Summary (Offline)\n- Review it now.\n- Word "_s
                                                     + u"word "_s.repeated(23) + u"end.\n\n## Action Items\n"
                                                                                 "- [ ] Review it now."_s
                                              << QStringList{u"Review it now."_s};
    // The first segment holds two sentences, so splitting happens inside segments too. With equal
    // scores the order must stay as spoken, which a sort that is not stable would not guarantee.
    QTest::newRow("equal scores keep transcript order")
        << QStringList{u"alpha beta gamma. one two three"_s, u"red green blue"_s} << L::english
        << u"## Meeting Summary (Offline)\n- Alpha beta gamma.\n- One two three.\n- Red green blue."_s
        << QStringList();
    // "preview" contains "review", and that is enough: keywords are not matched as whole words.
    QTest::newRow("keyword as a plain substring") << QStringList{u"the preview looked fine"_s} << L::english
                                                  << u"## Meeting Summary (Offline)\n- The preview looked fine.\n\n"
                                                     "## Action Items\n- [ ] The preview looked fine."_s
                                                  << QStringList{u"The preview looked fine."_s};
    // "willow" contains "will" but no space after it, so the sentence is a bullet and not an
    // action.
    QTest::newRow("keyword with its space") << QStringList{u"the willow tree grows"_s} << L::english
                                            << u"## Meeting Summary (Offline)\n- The willow tree grows."_s
                                            << QStringList();
    // Actions that differ only in case are merged and the first spelling is kept, while the
    // bullets still list both sentences.
    QTest::newRow("same action twice") << QStringList{u"Send the deck today."_s, u"send the deck TODAY"_s}
                                       << L::english
                                       << u"## Meeting Summary (Offline)\n- Send the deck today.\n"
                                          "- Send the deck TODAY.\n\n## Action Items\n- [ ] Send the deck today."_s
                                       << QStringList{u"Send the deck today."_s};

    // Nine equal candidates test both limits in one row: bugs 1 to 5 become bullets, 1 to 8 become
    // actions, and 9 appears in neither.
    QStringList nine;
    QStringList eight;
    QString nineSummary = u"## Meeting Summary (Offline)"_s;
    for (int i = 1; i <= 9; ++i) {
        nine << u"we need to fix bug %1"_s.arg(i);
        if (i <= 5)
            nineSummary += u"\n- We need to fix bug %1."_s.arg(i);
        if (i <= 8)
            eight << u"We need to fix bug %1."_s.arg(i);
    }
    nineSummary += u"\n\n## Action Items"_s;
    for (const QString &item : eight)
        nineSummary += u"\n- [ ] "_s + item;
    QTest::newRow("at most five bullets and eight actions") << nine << L::english << nineSummary << eight;
}

// Checks the Markdown and the action list separately, since callers get both and the list has to
// match the check boxes.
void tst_VoiceMeetingExport::offlineSummary()
{
    QFETCH(QStringList, texts);
    QFETCH(VoiceLanguageMode, language);
    QFETCH(QString, summary);
    QFETCH(QStringList, actions);
    const OfflineMeetingSummary result = VoiceTextProcessor::generateOfflineMeetingSummary(segmentsOf(texts), language);
    QCOMPARE(result.summaryMarkdown, summary);
    QCOMPARE(result.actionItems, actions);
}

// The rows cover the header, the choice between summary and action section, and the transcript
// with its labels and order.
void tst_VoiceMeetingExport::markdown_data()
{
    QTest::addColumn<MeetingSession>("session");
    QTest::addColumn<ZidiLanguage>("language");
    QTest::addColumn<QString>("expected");

    // Four segments, one of them blank. The header counts all four, while the transcript leaves
    // the blank one out. 65 s shows as 01:05, and 3700 s, being 3600 + 60 + 40, as 01:01:40.
    const Segments talk{segment(u" hello there "_s, 5, 7), segment(u"  "_s, 8, 9),
                        segment(u"  hello "_s, 65, 70, MeetingSpeaker::remote), segment(u"both"_s, 3700, 3702,
                                                                                         MeetingSpeaker::mixed)};
    const QString header = u"# Weekly sync\n\n- **Date:** 2026-03-05T14:07:09\n- **Duration:** 01:02:05\n"
                           "- **Segments:** 4\n\n"_s;
    // A blank line between segments: each one its own rendered paragraph.
    const QString transcript = u"## Transcript\n\n**[00:05] Me:** hello there\n\n**[01:05] Remote:** hello\n\n"
                               "**[01:01:40] Mixed:** both\n"_s;

    // A summary of white space counts as none and leaves no gap. Action items are written as
    // stored, so " call Bob " keeps its blanks.
    QTest::newRow("actions without summary") << meeting(talk, u"  \n"_s, {u"Ship it"_s, u" call Bob "_s})
                                             << ZidiLanguage(ZidiLanguage::en)
                                             << header + u"## Action Items\n- [ ] Ship it\n- [ ]  call Bob \n\n"_s
                                                    + transcript;
    // The summary already contains a check box, so the action section is left out to avoid listing
    // the items twice. The line breaks around the summary are trimmed.
    QTest::newRow("summary lists the actions already")
        << meeting(talk, u"\n## Summary\n- [ ] Ship it\n"_s, {u"Ship it"_s}) << ZidiLanguage(ZidiLanguage::en)
        << header + u"## Summary\n- [ ] Ship it\n\n"_s + transcript;
    // Without a check box in the summary, the stored actions follow it in a section of their own.
    QTest::newRow("summary without check boxes")
        << meeting(talk, u"Short talk."_s, {u"Ship it"_s}) << ZidiLanguage(ZidiLanguage::en)
        << header + u"Short talk.\n\n## Action Items\n- [ ] Ship it\n\n"_s + transcript;
    // Headings and speaker labels follow the language; the title and the spoken text stay as they
    // are.
    QTest::newRow("Turkish") << meeting({segment(u"  hello "_s, 65, 70, MeetingSpeaker::remote)})
                             << ZidiLanguage(ZidiLanguage::tr)
                             << u"# Weekly sync\n\n- **Tarih:** 2026-03-05T14:07:09\n- **Süre:** 01:02:05\n"
                                "- **Segment Sayısı:** 1\n\n## Transkript\n\n**[01:05] Katılımcı:** hello\n"_s;

    // A note typed during a sentence is stored before it: listed in time
    // order, as the subtitles are.
    QTest::newRow("note typed during a sentence")
        << meeting({segment(u"first"_s, 30, 34), segment(u"note"_s, 42, 43), segment(u"talk"_s, 35, 47),
                    segment(u"same start, stored later"_s, 42, 44, MeetingSpeaker::remote)})
        << ZidiLanguage(ZidiLanguage::en)
        << u"# Weekly sync\n\n- **Date:** 2026-03-05T14:07:09\n- **Duration:** 01:02:05\n- **Segments:** 4\n\n"
           "## Transcript\n\n**[00:30] Me:** first\n\n**[00:35] Me:** talk\n\n**[00:42] Me:** note\n\n"
           "**[00:42] Remote:** same start, stored later\n"_s;

    // Without an end time the duration is shown as 00:00. The transcript heading is written even
    // when there is nothing to list.
    MeetingSession running = meeting({});
    running.endedAt.reset();
    QTest::newRow("empty running meeting") << running << ZidiLanguage(ZidiLanguage::en)
                                           << u"# Weekly sync\n\n- **Date:** 2026-03-05T14:07:09\n- **Duration:** "
                                              "00:00\n- **Segments:** 0\n\n## Transcript\n\n"_s;
}

void tst_VoiceMeetingExport::markdown()
{
    QFETCH(MeetingSession, session);
    QFETCH(ZidiLanguage, language);
    QFETCH(QString, expected);
    QCOMPARE(VoiceTextProcessor::exportMarkdown(session, language), expected);
}

// The rows cover cue numbering, the smallest cue length, overlaps and the optional speaker prefix.
void tst_VoiceMeetingExport::srt_data()
{
    QTest::addColumn<Segments>("segments");
    QTest::addColumn<bool>("prefix");
    QTest::addColumn<ZidiLanguage>("language");
    QTest::addColumn<QString>("expected");

    const ZidiLanguage en(ZidiLanguage::en);
    // A cue lasts at least half a second: 2.0 to 2.1 is stretched to 2.5.
    QTest::newRow("short cue lengthened") << Segments{segment(u"Hi"_s, 2.0, 2.1)} << true << en
                                          << u"1\n00:00:02,000 --> 00:00:02,500\n[Me] Hi\n"_s;
    // The same minimum repairs an end that lies before the start: 10 to 4 becomes 10 to 10.5.
    QTest::newRow("end before start") << Segments{segment(u"Hi"_s, 10, 4)} << false << en
                                      << u"1\n00:00:10,000 --> 00:00:10,500\nHi\n"_s;
    // Numbers are given after blank segments are dropped, so the first visible cue is 1. The text
    // is trimmed and the prefix follows the language.
    QTest::newRow("blank segment takes no number")
        << Segments{segment(u" \n"_s, 0, 1), segment(u" first "_s, 1, 3), segment(u"second"_s, 3661.001, 3663,
                                                                                    MeetingSpeaker::remote)}
        << true << ZidiLanguage(ZidiLanguage::tr)
        << u"1\n00:00:01,000 --> 00:00:03,000\n[Ben] first\n\n2\n01:01:01,001 --> 01:01:03,000\n[Katılımcı] second\n"_s;
    // With nothing to show, the result is an empty string, without a number or a line break.
    QTest::newRow("no cues") << Segments{segment(u"  "_s)} << true << en << QString();
    // A note typed during a long utterance is stored before it: the cues
    // still come in time order, and the utterance's cue ends where the
    // note's begins.
    QTest::newRow("note inside a later segment")
        << Segments{segment(u"first"_s, 30, 34), segment(u"note"_s, 42, 43), segment(u"talk"_s, 35, 47),
                    segment(u"after"_s, 47.5, 50, MeetingSpeaker::remote)}
        << true << en
        << u"1\n00:00:30,000 --> 00:00:34,000\n[Me] first\n\n2\n00:00:35,000 --> 00:00:42,000\n[Me] talk\n\n"
           "3\n00:00:42,000 --> 00:00:43,000\n[Me] note\n\n4\n00:00:47,500 --> 00:00:50,000\n[Remote] after\n"_s;
    // Each cue ends no later than the next begins: the first is cut from 5 to 4, the second from 6
    // to 5.8. The third has no follower, so it is stretched from 5.9 to 6.3.
    QTest::newRow("overlap cut at the next start")
        << Segments{segment(u"one"_s, 1, 5), segment(u"two"_s, 4, 6), segment(u"three"_s, 5.8, 5.9)} << false << en
        << u"1\n00:00:01,000 --> 00:00:04,000\none\n\n2\n00:00:04,000 --> 00:00:05,800\ntwo\n\n"
           "3\n00:00:05,800 --> 00:00:06,300\nthree\n"_s;
    // Two cues with one start could not be cut apart, as the first would have no length. They
    // become one cue with a line per speaker, in stored order, that lasts until the later end, 11.
    QTest::newRow("same start shares a cue")
        << Segments{segment(u"said"_s, 8, 9, MeetingSpeaker::remote), segment(u"typed"_s, 8, 11)} << true << en
        << u"1\n00:00:08,000 --> 00:00:11,000\n[Remote] said\n[Me] typed\n"_s;
}

void tst_VoiceMeetingExport::srt()
{
    QFETCH(Segments, segments);
    QFETCH(bool, prefix);
    QFETCH(ZidiLanguage, language);
    QFETCH(QString, expected);
    QCOMPARE(VoiceTextProcessor::exportSRT(meeting(segments), prefix, language), expected);
}

void tst_VoiceMeetingExport::timeOrder_data()
{
    // Texts and starts in the order they were added or stored.
    QTest::addColumn<Segments>("segments");
    QTest::addColumn<QStringList>("ordered");

    // The note starts at 42 but is stored before the talk that starts at 35, so the last two
    // change places.
    QTest::newRow("a note typed during a sentence")
        << Segments{segment(u"first"_s, 30, 34), segment(u"note"_s, 42, 43), segment(u"talk"_s, 35, 47)}
        << QStringList{u"first"_s, u"talk"_s, u"note"_s};
    // "said" and "typed" both start at 8 and keep the order in which they were added; only
    // "earlier" moves.
    QTest::newRow("same start: as added")
        << Segments{segment(u"said"_s, 8, 9), segment(u"typed"_s, 8, 11), segment(u"earlier"_s, 7, 8)}
        << QStringList{u"earlier"_s, u"said"_s, u"typed"_s};
    // 1.0004 and 1.0001 fall on the same millisecond, so b stays ahead of a although its raw start
    // is later. Comparing the raw values would swap them.
    QTest::newRow("the same millisecond counts as the same start")
        << Segments{segment(u"b"_s, 1.0004, 2), segment(u"a"_s, 1.0001, 2), segment(u"c"_s, 1.0006, 2)}
        << QStringList{u"b"_s, u"a"_s, u"c"_s};
    // Starts below zero count as equal to each other, so y stays before z although -1e300 is the
    // smaller number.
    QTest::newRow("starts a file may hold before the clock's zero")
        << Segments{segment(u"x"_s, 3, 4), segment(u"y"_s, -5, 1), segment(u"z"_s, -1e300, 1)}
        << QStringList{u"y"_s, u"z"_s, u"x"_s};
}

// Added one by one or put in order at once, segments take the exports' order.
void tst_VoiceMeetingExport::timeOrder()
{
    QFETCH(Segments, segments);
    QFETCH(QStringList, ordered);
    // Reduces a list to its texts, so that a failure names the segments that are out of place.
    const auto texts = [](const Segments &list) {
        QStringList result;
        for (const MeetingTranscriptSegment &s : list)
            result.append(s.text);
        return result;
    };
    // Inserting one at a time must give the same list as ordering everything at once, or a live
    // meeting and a loaded one could differ.
    Segments added;
    for (const MeetingTranscriptSegment &s : std::as_const(segments))
        VoiceTextProcessor::insertInTimeOrder(added, s);
    QCOMPARE(texts(added), ordered);
    // A copy is ordered, because the export further down needs the segments in their stored order
    // to show that it sorts by itself.
    Segments put = segments;
    VoiceTextProcessor::putInTimeOrder(put);
    QCOMPARE(put, added);
    // What the Markdown export lists.
    QStringList exported;
    // Only transcript lines start with "**["; header lines start with "- ". Everything after the
    // first ":** " is the text, so "**[00:35] Me:** talk" gives "talk".
    for (const QString &line : VoiceTextProcessor::exportMarkdown(meeting(segments), ZidiLanguage::en).split(u'\n')) {
        if (line.startsWith(u"**["))
            exported.append(line.section(u":** "_s, 1));
    }
    QCOMPARE(exported, ordered);
}

void tst_VoiceMeetingExport::clockTimestamp_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("expected");
    // Seconds are cut off, not rounded: 59.9 must not become a full minute.
    QTest::newRow("rounds down") << 59.9 << u"00:59"_s;
    QTest::newRow("last minute of the hour") << 3599.0 << u"59:59"_s;
    // The hours field appears from 3600 s on; one second less still shows as 59:59.
    QTest::newRow("one hour") << 3600.0 << u"01:00:00"_s;
    QTest::newRow("hours, minutes, seconds") << 3725.5 << u"01:02:05"_s;
    QTest::newRow("negative") << -5.0 << u"00:00"_s;
    // 360000 s is 100 hours. The field grows to three digits and does not start over after 24 or
    // 99.
    QTest::newRow("hours not wrapped") << 360000.0 << u"100:00:00"_s;
    // Converting a NaN or an infinity to an integer is undefined in C++, so such values have to be
    // caught before the conversion.
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << u"00:00"_s;
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << u"00:00"_s;
    // This value is finite, so a test for NaN and infinity alone would let it through, yet no
    // integer type can hold it.
    QTest::newRow("beyond integers") << 1e300 << u"00:00"_s;
}

void tst_VoiceMeetingExport::clockTimestamp()
{
    QFETCH(double, seconds);
    QFETCH(QString, expected);
    QCOMPARE(VoiceTextProcessor::formatClockTimestamp(seconds), expected);
}

void tst_VoiceMeetingExport::srtTimestamp_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero") << 0.0 << u"00:00:00,000"_s;
    // 0.0625 has an exact binary form, so this is a true half, 62.5 ms. Rounding halves to even
    // would give 062.
    QTest::newRow("half rounds away from zero") << 0.0625 << u"00:00:00,063"_s;
    // 3661.001 has no exact binary form. Rounding to the nearest millisecond gives 001 even if the
    // stored value lies slightly below.
    QTest::newRow("all fields") << 3661.001 << u"01:01:01,001"_s;
    // Times before zero are held at zero, as SRT has no sign for them.
    QTest::newRow("negative") << -3.0 << u"00:00:00,000"_s;
    QTest::newRow("hours not wrapped") << 360000.5 << u"100:00:00,500"_s;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << u"00:00:00,000"_s;
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << u"00:00:00,000"_s;
}

void tst_VoiceMeetingExport::srtTimestamp()
{
    QFETCH(double, seconds);
    QFETCH(QString, expected);
    QCOMPARE(VoiceTextProcessor::formatSRTTimestamp(seconds), expected);
}

// Runs with a QCoreApplication, so no display is needed. The .moc include after it is required
// because the class with Q_OBJECT is declared in a .cpp file.
QTEST_GUILESS_MAIN(tst_VoiceMeetingExport)
#include "tst_VoiceMeetingExport.moc"
