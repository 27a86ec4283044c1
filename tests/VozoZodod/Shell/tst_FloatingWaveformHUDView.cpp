/*
 * Checks the dictation HUD view in four ways: its picture in each status, which buttons show, its
 * preview line, and the signals its buttons send. For pictures, a table of cases becomes rows,
 * each row's values go through setState() into a fresh view, and the result is compared under the
 * row's own name. The preview test calls previewText() directly and needs no widget. Bar levels
 * come from two fixed helpers, so the input is the same on each run. The test class keeps no
 * state; the tests rely only on initTestCase() having prepared the application.
 */
#include "VozoZodod/Shell/FloatingWaveformHUDView.h"

#include "tests/support/ZidiViewSnapshot.h"

#include <QAbstractButton>
#include <QSignalSpy>
#include <QTest>

using Kind = DictationStatus::Kind;

namespace {

// Gives 24 uneven but repeatable levels. (i * 7) % 11 visits 0 to 10 in scattered order, so the
// levels lie between 0.15 and 0.95: bars 0 to 3 get 0, 7, 3 and 10, hence 0.15, 0.71, 0.39 and
// 0.95. The pattern starts again after 11 bars. Random levels would change the picture from run to
// run.
QList<float> speakingBars()
{
    QList<float> bars;
    for (int i = 0; i < 24; ++i)
        bars.append(0.15f + 0.8f * static_cast<float>((i * 7) % 11) / 10.0f);
    return bars;
}

QList<float> restingBars()
{
    // The parentheses matter: they ask for 24 copies of 0.08, while braces would make a list of
    // two levels, 24 and 0.08.
    return QList<float>(24, 0.08f);
}

} // namespace

class tst_FloatingWaveformHUDView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ZidiViewSnapshot::prepareApplication(); }

    void eachStatusLooksRight_data()
    {
        QTest::addColumn<ZidiLanguage>("language");
        QTest::addColumn<QString>("name");
        QTest::addColumn<DictationStatus>("status");
        QTest::addColumn<QString>("partial");
        QTest::addColumn<QList<float>>("bars");
        // Qt Test insists that a streamed value has exactly its column's type, so the rows written
        // out by hand below say 0.0 and 9.0; a plain 0 would be an int and stop the test.
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<VoiceLanguageMode>("spoken");
        // Each entry becomes one English and one Turkish row. A bare Kind converts to a
        // DictationStatus; the other statuses come from that class's static functions. The times
        // include one above a minute (75 s) and one above an hour (3725 s, or 1 h 2 min 5 s).
        const struct
        {
            const char *name;
            DictationStatus status;
            const char *partial;
            bool speaking;
            double elapsed;
            VoiceLanguageMode spoken;
        } cases[] = {
            {"idle", Kind::idle, "", false, 0, VoiceLanguageMode::automatic},
            {"listening", Kind::listening, "bugün hava çok güzel ve toplantı saat üçte", true, 75,
             VoiceLanguageMode::turkish},
            {"transcribing", Kind::transcribing, "", false, 12, VoiceLanguageMode::english},
            {"polishing", Kind::polishing, "", false, 3725, VoiceLanguageMode::english},
            {"injected", Kind::injected, "", false, 9, VoiceLanguageMode::automatic},
            {"copied", DictationStatus::copiedToClipboard(), "ship the build on friday", false, 9,
             VoiceLanguageMode::automatic},
            // The text waits on the program holding the user's old clipboard:
            // said in place of the text.
            {"waiting-for-clipboard", DictationStatus::waitingForPreviousClipboard(), "ship the build on friday", false,
             9, VoiceLanguageMode::automatic},
            {"error", DictationStatus::error(QStringLiteral("Microphone access is off.")), "", false, 2,
             VoiceLanguageMode::automatic},
        };
        for (const ZidiLanguage language : {ZidiLanguage(ZidiLanguage::en), ZidiLanguage(ZidiLanguage::tr)}) {
            const QString code = language.rawValue();
            for (const auto &row : cases) {
                // Used both as the row's tag and as the snapshot's name, for example
                // "listening-tr", so it must be different for each row. The suffix is the
                // interface language, not the spoken one.
                const QString name = QString::fromLatin1(row.name) + QLatin1Char('-') + code;
                // The partial is decoded as UTF-8 because the listening text has Turkish letters;
                // the row names are plain ASCII, so Latin-1 does for them.
                QTest::newRow(qPrintable(name))
                    << language << name << row.status << QString::fromUtf8(row.partial)
                    << (row.speaking ? speakingBars() : restingBars()) << row.elapsed << row.spoken;
            }
        }
        // A refused start's reason is longer than the line: its start, which
        // says what went wrong, stays visible.
        QTest::newRow("refused-en") << ZidiLanguage(ZidiLanguage::en) << u"refused-en"_qs
                                    << DictationStatus::error(
                                           u"PocketSphinx speech recognizer is currently unavailable for locale tr-TR. "
                                           "Choose English, or set up Whisper in Dictionary & Engine."_qs)
                                    << QString() << restingBars() << 0.0 << VoiceLanguageMode::turkish;
        QTest::newRow("refused-tr") << ZidiLanguage(ZidiLanguage::tr) << u"refused-tr"_qs
                                    << DictationStatus::error(
                                           u"tr-TR dili için PocketSphinx konuşma tanıma şu anda kullanılamıyor. "
                                           "İngilizce'yi seçin veya Sözlük & Motor bölümünde Whisper'ı kurun."_qs)
                                    << QString() << restingBars() << 0.0 << VoiceLanguageMode::turkish;
        // Inserted, but the user's earlier clipboard is lost: said in place
        // of the text, from its start.
        QTest::newRow("clipboard-lost-en")
            << ZidiLanguage(ZidiLanguage::en) << u"clipboard-lost-en"_qs
            << DictationStatus::injectedWithNotice(
                   u"Your previous clipboard could not be kept: the application holding it did not answer. The "
                   "dictated text is on the clipboard now."_qs)
            << u"ship the build on friday"_qs << restingBars() << 9.0 << VoiceLanguageMode::automatic;
        // The partial stays the same English sentence as in the row above, so the two pictures
        // differ only through the notice and the interface language.
        QTest::newRow("clipboard-lost-tr")
            << ZidiLanguage(ZidiLanguage::tr) << u"clipboard-lost-tr"_qs
            << DictationStatus::injectedWithNotice(
                   u"Önceki panonuz korunamadı: onu tutan uygulama yanıt vermedi. Panoda şimdi dikte ettiğiniz "
                   "metin var."_qs)
            << u"ship the build on friday"_qs << restingBars() << 9.0 << VoiceLanguageMode::automatic;
    }
    void eachStatusLooksRight()
    {
        QFETCH(ZidiLanguage, language);
        QFETCH(QString, name);
        QFETCH(DictationStatus, status);
        QFETCH(QString, partial);
        QFETCH(QList<float>, bars);
        QFETCH(double, elapsed);
        QFETCH(VoiceLanguageMode, spoken);
        FloatingWaveformHUDView view(ZidiProductPalette::deepCoral);
        // Values go to the fields of the state by position, so a field added or moved in the
        // struct means changing each such list in these tests.
        view.setState({status, partial, bars, elapsed, spoken, language});
        ZIDI_VERIFY_SNAPSHOT(&view, name);
    }

    void finishShowsOnlyWhileListening_data()
    {
        QTest::addColumn<DictationStatus>("status");
        QTest::addColumn<bool>("finishShown");
        QTest::newRow("idle") << DictationStatus(Kind::idle) << false;
        QTest::newRow("listening") << DictationStatus(Kind::listening) << true;
        QTest::newRow("transcribing") << DictationStatus(Kind::transcribing) << false;
        QTest::newRow("polishing") << DictationStatus(Kind::polishing) << false;
        QTest::newRow("injected") << DictationStatus(Kind::injected) << false;
        QTest::newRow("error") << DictationStatus::error(QStringLiteral("x")) << false;
    }
    void finishShowsOnlyWhileListening()
    {
        QFETCH(DictationStatus, status);
        QFETCH(bool, finishShown);
        FloatingWaveformHUDView view(ZidiProductPalette::deepCoral);
        view.setState({status, {}, restingBars(), 0, VoiceLanguageMode::english, ZidiLanguage(ZidiLanguage::en)});
        // The view is never shown here, so isVisible() would be false for both buttons whatever
        // the status. isVisibleTo() tells whether a button would show if the view did.
        QCOMPARE(view.finishButton()->isVisibleTo(&view), finishShown);
        // Cancel is expected in each status of the table, idle and error included.
        QVERIFY(view.cancelButton()->isVisibleTo(&view));
    }

    void previewLine_data()
    {
        QTest::addColumn<DictationStatus>("status");
        QTest::addColumn<QString>("partial");
        QTest::addColumn<QString>("expected");
        QTest::newRow("idle shows the product") << DictationStatus(Kind::idle) << QString() << u"VozoZodod"_qs;
        // Only spaces and a line break: nothing is left after trimming, so this must count as no
        // partial at all.
        QTest::newRow("blank partial falls back to the status")
            << DictationStatus(Kind::transcribing) << u"  \n "_qs << u"Transcribing audio locally…"_qs;
        QTest::newRow("partial is trimmed") << DictationStatus(Kind::listening) << u"  hello there \n"_qs
                                            << u"hello there"_qs;
        QTest::newRow("listening names the hotkey")
            << DictationStatus(Kind::listening) << QString()
            << u"Speak now… Press Super+Alt+V to finish or Esc to cancel"_qs;
        QTest::newRow("error shows its own message")
            << DictationStatus::error(u"No microphone"_qs) << QString() << u"No microphone"_qs;
        QTest::newRow("inserted shows the final text")
            << DictationStatus(Kind::injected) << u"Ship it."_qs << u"Ship it."_qs;
        // Same partial as the row above with another status, so the different result can only come
        // from the status.
        QTest::newRow("clipboard only says so, not the text")
            << DictationStatus::copiedToClipboard() << u"Ship it."_qs << u"Copied to clipboard"_qs;
        QTest::newRow("waiting for the old clipboard says so, not the text")
            << DictationStatus::waitingForPreviousClipboard() << u"Ship it."_qs
            << u"Waiting for the app holding your clipboard, to keep it…"_qs;
        QTest::newRow("inserted with the clipboard lost says so, not the text")
            << DictationStatus::injectedWithNotice(u"Your previous clipboard could not be kept."_qs) << u"Ship it."_qs
            << u"Your previous clipboard could not be kept."_qs;
    }
    void previewLine()
    {
        QFETCH(DictationStatus, status);
        QFETCH(QString, partial);
        QFETCH(QString, expected);
        // The bars are left empty and the time zero because the expected lines depend on status,
        // partial and language alone.
        FloatingWaveformHUDView::State state{status, partial, {}, 0, VoiceLanguageMode::english,
                                             ZidiLanguage(ZidiLanguage::en)};
        QCOMPARE(FloatingWaveformHUDView::previewText(state), expected);
    }

    void buttonsReportClicks()
    {
        FloatingWaveformHUDView view(ZidiProductPalette::deepCoral);
        // Listening is the one status in which the finish button is expected to show, so both
        // buttons can be clicked.
        view.setState({Kind::listening, {}, restingBars(), 0, VoiceLanguageMode::english, ZidiLanguage(ZidiLanguage::en)});
        // A spy records only what is emitted after it is made, so both spies come before the first
        // click.
        QSignalSpy finished(&view, &FloatingWaveformHUDView::finishClicked);
        QSignalSpy cancelled(&view, &FloatingWaveformHUDView::cancelClicked);
        QTest::mouseClick(view.finishButton(), Qt::LeftButton);
        QTest::mouseClick(view.cancelButton(), Qt::LeftButton);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(cancelled.count(), 1);
        // The corner of the square outside the circle is not the button.
        QTest::mouseClick(view.cancelButton(), Qt::LeftButton, {}, QPoint(1, 1));
        // Still 1, the count from the click in the middle. The point is (1, 1) and not (0, 0)
        // because mouseClick() takes a null point to mean the widget's centre, which would press
        // the button.
        QCOMPARE(cancelled.count(), 1);
    }
};

// Supplies main(), which makes the application object and runs the slots. The moc file is included
// after it because a Q_OBJECT class defined in a .cpp file needs its generated code in the same
// unit.
QTEST_MAIN(tst_FloatingWaveformHUDView)
#include "tst_FloatingWaveformHUDView.moc"
