/*
 * Checks the feedback button in its two styles, by behaviour and by picture. The test class
 * registers its catcher as the https handler for the whole run, so a click ends in a list of
 * addresses and no browser starts. The click test takes style, language and help text from its
 * rows and compares the address caught with the one the service builds from the same inputs. The
 * picture test lays both styles side by side, once per language row.
 */
#include "RedaZav/Feedback/ZidiFeedbackButton.h"

#include "RedaZav/Feedback/ZidiFeedbackService.h"
#include "RedaZav/SharedViews/ZidiGroundBackground.h"
#include "tests/support/ZidiTestEnvironment.h"
#include "tests/support/ZidiViewSnapshot.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QTest>

// Receives what the button asks the desktop to open.
Q_DECLARE_METATYPE(ZidiFeedbackButtonStyle)

class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl &url) { urls.append(url); }
};

class tst_ZidiFeedbackButton : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void clickOpensTheFeedbackPage_data();
    void clickOpensTheFeedbackPage();
    void screenLooksRight_data() { ZidiViewSnapshot::addLanguageRows(); }
    void screenLooksRight();

private:
    UrlCatcher m_catcher;
};

void tst_ZidiFeedbackButton::initTestCase()
{
    ZidiViewSnapshot::prepareApplication();
    // Qt calls the slot by its name, so the string has to match UrlCatcher::open, and the catcher
    // has to live until cleanupTestCase() unregisters it.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_catcher, "open");
}

void tst_ZidiFeedbackButton::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

void tst_ZidiFeedbackButton::clickOpensTheFeedbackPage_data()
{
    QTest::addColumn<ZidiFeedbackButtonStyle>("style");
    QTest::addColumn<ZidiLanguage>("language");
    QTest::addColumn<QString>("help");
    QTest::newRow("pill, English") << ZidiFeedbackButtonStyle::labeledPill << ZidiLanguage(ZidiLanguage::en)
                                   << "Listening to you — Report a bug or share an idea";
    QTest::newRow("chip, Turkish") << ZidiFeedbackButtonStyle::compactIcon << ZidiLanguage(ZidiLanguage::tr)
                                   << "Sizi dinliyoruz — Hata bildir veya fikir paylaş";
}

void tst_ZidiFeedbackButton::clickOpensTheFeedbackPage()
{
    QFETCH(ZidiFeedbackButtonStyle, style);
    QFETCH(ZidiLanguage, language);
    QFETCH(QString, help);
    ZidiTestEnvironment environment;
    // The catcher is shared by the rows, so addresses from an earlier row would otherwise make the
    // exact list comparison fail.
    m_catcher.urls.clear();
    const ZidiAppVersion version{QStringLiteral("1.2.3"), QStringLiteral("45")};
    ZidiFeedbackButton button(QStringLiteral("VozoZodod"), version, ZidiFeedbackKind::feature, language, style,
                              std::nullopt);
    button.resize(button.sizeHint());
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(m_catcher.urls,
             QList<QUrl>{*ZidiFeedbackService::webFeedbackURL(QStringLiteral("VozoZodod"), version,
                                                              ZidiFeedbackKind::feature, language)});
    QCOMPARE(button.toolTip(), help);
    // Only the chip, which has no text, names itself for assistive tools.
    QCOMPARE(button.accessibleName(), style == ZidiFeedbackButtonStyle::compactIcon ? help : QString());
    // Two truth values are compared, so the chip must have a fixed width and the pill must not.
    QCOMPARE(button.sizePolicy().horizontalPolicy() == QSizePolicy::Fixed,
             style == ZidiFeedbackButtonStyle::compactIcon);
}

void tst_ZidiFeedbackButton::screenLooksRight()
{
    QFETCH(ZidiLanguage, language);
    ZidiGroundBackground ground(ZidiProductPalette::deepCoral);
    // The layout belongs to ground and hands it the buttons too, so they are deleted with it at
    // the end of the test.
    auto *row = new QHBoxLayout(&ground);
    row->setContentsMargins(12, 12, 12, 12);
    const ZidiAppVersion version{QStringLiteral("1.2.3"), QStringLiteral("45")};
    for (const auto style : {ZidiFeedbackButtonStyle::labeledPill, ZidiFeedbackButtonStyle::compactIcon})
        row->addWidget(new ZidiFeedbackButton(QStringLiteral("VozoZodod"), version, ZidiFeedbackKind::feature, language,
                                              style, std::nullopt),
                       0, Qt::AlignVCenter);
    row->addStretch();
    // With margins of 12 on each side this leaves 296 by 28 for the row.
    ground.resize(320, 52);
    ZIDI_VERIFY_SNAPSHOT(&ground, QStringLiteral("feedback-") + language.rawValue());
}

QTEST_MAIN(tst_ZidiFeedbackButton)
#include "tst_ZidiFeedbackButton.moc"
