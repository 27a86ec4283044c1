/*
 * Checks what the tray shows for each dictation and meeting state: tooltip, tint, menu titles and
 * the icon itself. appearance() turns the status, the meeting flag, the two running times and the
 * language into a look, and icon() draws from that look; the tests follow the same path, first
 * comparing the look's fields, then painting the icon on panel colours. Menu titles come
 * separately from VozoZododShellTexts. The functions under test are called without making a
 * controller, so no real tray is needed.
 */
#include "VozoZodod/Shell/MenuBarVoiceController.h"
#include "VozoZodod/Shell/VozoZododShellTexts.h"

#include "tests/support/ZidiViewSnapshot.h"

#include <QPainter>
#include <QTest>

using Kind = DictationStatus::Kind;

class tst_MenuBarVoiceController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ZidiViewSnapshot::prepareApplication(); }

    void tooltipAndTint_data()
    {
        QTest::addColumn<DictationStatus>("status");
        QTest::addColumn<bool>("meeting");
        QTest::addColumn<double>("dictationSeconds");
        QTest::addColumn<double>("meetingSeconds");
        QTest::addColumn<ZidiLanguage>("language");
        QTest::addColumn<QString>("tooltip");
        // An invalid QColor() stands for "no tint" and also sets the expected active flag, so a
        // row cannot ask for a tint on an inactive look.
        QTest::addColumn<QColor>("tint");
        QTest::addColumn<bool>("waitingForAudio");
        const ZidiLanguage en(ZidiLanguage::en);
        const ZidiLanguage tr(ZidiLanguage::tr);
        // Compared exactly later, so it is built from fractions. QColor keeps 16 bits a channel:
        // 0.96 becomes 62914, while the nearest 8-bit value, 245, becomes 62965 and would not be
        // equal.
        const QColor dictation = QColor::fromRgbF(0.96f, 0.45f, 0.82f);
        const QColor meeting = QColor::fromRgbF(1.0f, 0.39f, 0.49f);
        QTest::newRow("idle") << DictationStatus(Kind::idle) << false << 0.0 << 0.0 << en
                              << QStringLiteral("VozoZodod · Ready (Super+Alt+V to dictate)") << QColor() << false;
        QTest::newRow("idle tr") << DictationStatus(Kind::idle) << false << 0.0 << 0.0 << tr
                                 << QStringLiteral("VozoZodod · Hazır (Dikte için Super+Alt+V)") << QColor() << false;
        // 75 s is 1 minute and 15 seconds; below an hour the time has two fields only.
        QTest::newRow("listening 75 s") << DictationStatus(Kind::listening) << false << 75.0 << 0.0 << en
                                        << QStringLiteral("VozoZodod · Listening… · 01:15") << dictation << false;
        QTest::newRow("polishing") << DictationStatus(Kind::polishing) << false << 4.2 << 0.0 << en
                                   << QStringLiteral("VozoZodod · Polishing… · 00:04") << dictation << false;
        QTest::newRow("meeting while idle") << DictationStatus(Kind::idle) << true << 0.0 << 61.0 << en
                                            << QStringLiteral("VozoZodod · Recording Meeting · 01:01") << meeting << false;
        // Both are running, with times far apart, so the row shows which one is used: 3725 s is 1
        // h 2 min 5 s, and the 5 s of dictation must not appear. The hour field comes in here.
        QTest::newRow("meeting over an hour wins over dictation")
            << DictationStatus(Kind::listening) << true << 5.0 << 3725.0 << tr
            << QStringLiteral("VozoZodod · Toplantı Kaydediliyor · 01:02:05") << meeting << false;
        // The 30 s left over from the dictation must not reach the tooltip once the status looks
        // idle; the error row below checks the same.
        QTest::newRow("injected looks idle") << DictationStatus(Kind::injected) << false << 30.0 << 0.0 << en
                                             << QStringLiteral("VozoZodod · Ready (Super+Alt+V to dictate)") << QColor() << false;
        QTest::newRow("error looks idle") << DictationStatus::error(QStringLiteral("boom")) << false << 30.0 << 0.0
                                          << en << QStringLiteral("VozoZodod · Ready (Super+Alt+V to dictate)")
                                          << QColor() << false;
        QTest::newRow("meeting waiting for audio") << DictationStatus(Kind::idle) << true << 0.0 << 61.0 << en
                                                   << QStringLiteral("VozoZodod · Meeting Waiting for Audio · 01:01")
                                                   << meeting << true;
        QTest::newRow("meeting waiting for audio tr")
            << DictationStatus(Kind::idle) << true << 0.0 << 61.0 << tr
            << QStringLiteral("VozoZodod · Toplantı Ses Bekliyor · 01:01") << meeting << true;
        // The waiting flag is true but no meeting runs, so it must change neither text nor tint.
        QTest::newRow("no meeting: nothing waits") << DictationStatus(Kind::idle) << false << 0.0 << 0.0 << en
                                                   << QStringLiteral("VozoZodod · Ready (Super+Alt+V to dictate)")
                                                   << QColor() << true;
    }
    void tooltipAndTint()
    {
        QFETCH(DictationStatus, status);
        QFETCH(bool, meeting);
        QFETCH(double, dictationSeconds);
        QFETCH(double, meetingSeconds);
        QFETCH(ZidiLanguage, language);
        QFETCH(QString, tooltip);
        QFETCH(QColor, tint);
        QFETCH(bool, waitingForAudio);
        // The two times are neighbouring doubles, so swapping them would compile; the rows with a
        // meeting time and a different dictation time catch it.
        const auto look = MenuBarVoiceController::appearance(status, meeting, dictationSeconds, meetingSeconds, language,
                                                             waitingForAudio);
        QCOMPARE(look.tooltip, tooltip);
        // The look must be active exactly when the row names a tint.
        QCOMPARE(look.active, tint.isValid());
        QCOMPARE(look.tint, tint);
    }

    void menuTitles_data()
    {
        QTest::addColumn<DictationStatus>("status");
        QTest::addColumn<ZidiLanguage>("language");
        QTest::addColumn<QString>("title");
        const ZidiLanguage en(ZidiLanguage::en);
        const ZidiLanguage tr(ZidiLanguage::tr);
        QTest::newRow("listening") << DictationStatus(Kind::listening) << en
                                   << QStringLiteral("Finish Dictation (Super+Alt+V)");
        QTest::newRow("listening tr") << DictationStatus(Kind::listening) << tr
                                      << QStringLiteral("Dikteyi Bitir (Super+Alt+V)");
        // Only listening offers to finish; these four kinds all offer to start. Error is not in
        // the list because its status is made with a message, so it has its own row below.
        for (const Kind kind : {Kind::idle, Kind::transcribing, Kind::polishing, Kind::injected}) {
            // addRow() formats the tag printf-style, hence the cast of the enum to int for %d.
            QTest::addRow("kind %d", static_cast<int>(kind))
                << DictationStatus(kind) << en << QStringLiteral("Start Voice Dictation (Super+Alt+V)");
        }
        QTest::newRow("error tr") << DictationStatus::error(QStringLiteral("x")) << tr
                                  << QStringLiteral("Sesli Dikteyi Başlat (Super+Alt+V)");
    }
    void menuTitles()
    {
        QFETCH(DictationStatus, status);
        QFETCH(ZidiLanguage, language);
        QFETCH(QString, title);
        QCOMPARE(VozoZododShellTexts::dictationItemTitle(status, language), title);
    }

    void meetingTitles()
    {
        QCOMPARE(VozoZododShellTexts::meetingItemTitle(true, ZidiLanguage(ZidiLanguage::en)),
                 QStringLiteral("Stop Meeting Recording"));
        QCOMPARE(VozoZododShellTexts::meetingItemTitle(false, ZidiLanguage(ZidiLanguage::tr)),
                 QStringLiteral("Toplantı Kaydını Başlat"));
    }

    // Trays come light (XFCE, MATE, LXQt, trayer) and dark: every state
    // stands out from both.
    void trayIcons_data()
    {
        QTest::addColumn<DictationStatus>("status");
        QTest::addColumn<bool>("meeting");
        QTest::addColumn<QColor>("panel");
        // As qGray() sees them, the panels are 48 (dark), 240 (light) and 255 (white). With the
        // step of 60 used below, a pixel counts at 108 or more on dark, at 180 or less on light
        // and at 195 or less on white.
        const QColor dark(0x30, 0x30, 0x34);
        const QColor light(0xF0, 0xF0, 0xF0);
        QTest::newRow("idle-dark") << DictationStatus(Kind::idle) << false << dark;
        QTest::newRow("idle-light") << DictationStatus(Kind::idle) << false << light;
        QTest::newRow("idle-white") << DictationStatus(Kind::idle) << false << QColor(Qt::white);
        QTest::newRow("dictation-dark") << DictationStatus(Kind::listening) << false << dark;
        QTest::newRow("dictation-light") << DictationStatus(Kind::listening) << false << light;
        QTest::newRow("meeting-dark") << DictationStatus(Kind::idle) << true << dark;
        QTest::newRow("meeting-light") << DictationStatus(Kind::idle) << true << light;
    }
    void trayIcons()
    {
        QFETCH(DictationStatus, status);
        QFETCH(bool, meeting);
        QFETCH(QColor, panel);
        // The times are zero and the language is fixed because the rows vary only what should
        // change the icon; the waiting flag is left to its default.
        const auto look = MenuBarVoiceController::appearance(status, meeting, 0, 0, ZidiLanguage(ZidiLanguage::en));
        QImage image(QSize(48, 48), QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined contents, so the panel colour must cover it before the icon
        // is blended on top.
        image.fill(panel);
        QPainter painter(&image);
        // Centred: 13 + 22 + 13 = 48. The margin stays pure panel colour and adds nothing to the
        // count.
        painter.drawPixmap(13, 13, MenuBarVoiceController::icon(look).pixmap(22, 22));
        // Ends painting before the pixels are read and the image is compared.
        painter.end();

        // Enough of the icon differs plainly from the panel to make out its
        // shape (the glyph's strokes cover about 90 of the 484 pixels).
        int standingOut = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                standingOut += std::abs(qGray(image.pixel(x, y)) - qGray(panel.rgb())) >= 60 ? 1 : 0;
        }
        // This 60 is a number of pixels, unlike the 60 grey levels above. It sits below the
        // roughly 90 stroke pixels, leaving room for soft edges that blend into the panel. On
        // failure the message gives the count reached.
        QVERIFY2(standingOut >= 60, qPrintable(QString::number(standingOut)));
        // The row's tag completes the snapshot's name, for example "tray-idle-dark", so renaming a
        // row also renames its picture.
        ZIDI_VERIFY_SNAPSHOT(image, QStringLiteral("tray-") + QString::fromLatin1(QTest::currentDataTag()));
    }
};

// As the class is defined in this .cpp file, its moc output has to be included here too.
QTEST_MAIN(tst_MenuBarVoiceController)
#include "tst_MenuBarVoiceController.moc"
