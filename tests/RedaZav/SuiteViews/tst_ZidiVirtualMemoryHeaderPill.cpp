/*
 * Checks how a header pill turns a memory summary and a language into a title, tint, symbol and
 * tooltip, how it passes a click on to its action, and how it is drawn. Qt Test runs each _data
 * function first and then calls the function of the same name once per row, so the column names in
 * one must match the QFETCH names in the other. The pills are built directly from a summary, so no
 * live memory state is read here.
 */
#include "RedaZav/SuiteViews/ZidiVirtualMemoryHeaderPill.h"

#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiGroundBackground.h"
#include "tests/support/ZidiViewSnapshot.h"

#include <QHBoxLayout>
#include <QTest>

// Lets a summary travel inside a QVariant, which is how Qt Test stores the cells of a data column.
Q_DECLARE_METATYPE(ZidiVirtualMemorySummary)

class tst_ZidiVirtualMemoryHeaderPill : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the first test, so the application is prepared before a
    // widget is built.
    void initTestCase() { ZidiViewSnapshot::prepareApplication(); }
    void pillFollowsTheSummary_data();
    void pillFollowsTheSummary();
    void clickRunsTheAction();
    void pillLooksRight_data() { ZidiViewSnapshot::addLanguageRows(); }
    void pillLooksRight();
};

void tst_ZidiVirtualMemoryHeaderPill::pillFollowsTheSummary_data()
{
    QTest::addColumn<ZidiVirtualMemorySummary>("summary");
    QTest::addColumn<ZidiLanguage>("language");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QColor>("tint");
    QTest::addColumn<QString>("symbol");

    const QColor cyan = zidiQColor(ZidiGlassTokens::accentCyan);
    const QColor violet = zidiQColor(ZidiGlassTokens::accentViolet);
    // Apart from the pressure level the fields keep their defaults; the later rows copy this
    // summary and change just what they are about.
    ZidiVirtualMemorySummary quiet;
    quiet.pressureLevel = QStringLiteral("normal");
    // The enumerator is wrapped in ZidiLanguage because Qt Test checks the type of each streamed
    // value against the column's type.
    QTest::newRow("all zero") << quiet << ZidiLanguage(ZidiLanguage::en) << "VM ON" << cyan << "memorychip";
    QTest::newRow("all zero, Turkish") << quiet << ZidiLanguage(ZidiLanguage::tr) << "Sanal Bellek ON" << cyan << "memorychip";

    // An active pool and critical pressure together: the symbol comes from the pool, but the tint
    // is danger and not the pool's violet.
    ZidiVirtualMemorySummary critical = quiet;
    critical.pressureLevel = QStringLiteral("critical");
    critical.activeDiskPoolCount = 1;
    critical.diskPoolVirtualBytes = 2'000'000'000;
    // The text after the prefix is taken from the summary itself, so the row pins the prefix and
    // the choice of title, not the wording of the figures.
    QTest::newRow("critical wins") << critical << ZidiLanguage(ZidiLanguage::en) << "VM: " + critical.compactBadgeText()
                                   << zidiQColor(ZidiGlassTokens::danger) << "externaldrive.badge.timemachine";

    // Copied from the critical summary, so its pool stays active. At warning level the pool's
    // violet takes precedence over the warning colour.
    ZidiVirtualMemorySummary warningPool = critical;
    warningPool.pressureLevel = QStringLiteral("warning");
    QTest::newRow("pool beats warning") << warningPool << ZidiLanguage(ZidiLanguage::en)
                                        << "VM: " + warningPool.compactBadgeText() << violet
                                        << "externaldrive.badge.timemachine";

    // Starts again from the quiet summary to have no pool. With 1 of 2 GB of swap in use, the
    // title shows figures and the warning tint comes through.
    ZidiVirtualMemorySummary warningSwap = quiet;
    warningSwap.pressureLevel = QStringLiteral("warning");
    warningSwap.swapTotalBytes = 2'000'000'000;
    warningSwap.swapUsedBytes = 1'000'000'000;
    QTest::newRow("warning with swap only") << warningSwap << ZidiLanguage(ZidiLanguage::tr)
                                            << "Sanal Bellek: " + warningSwap.compactBadgeText()
                                            << zidiQColor(ZidiGlassTokens::warning) << "memorychip";
}

void tst_ZidiVirtualMemoryHeaderPill::pillFollowsTheSummary()
{
    QFETCH(ZidiVirtualMemorySummary, summary);
    QFETCH(ZidiLanguage, language);
    QFETCH(QString, title);
    QFETCH(QColor, tint);
    QFETCH(QString, symbol);
    ZidiVirtualMemoryHeaderPill pill(summary, language, {});
    QCOMPARE(pill.text(), title);
    QCOMPARE(pill.look().tint, tint);
    QCOMPARE(pill.symbol(), symbol);
    QVERIFY(pill.look().leadingDot);
    QVERIFY(pill.toolTip().contains(QStringLiteral("ZidiRAM")));
}

void tst_ZidiVirtualMemoryHeaderPill::clickRunsTheAction()
{
    // Declared before the pill, so it outlives the action that holds a reference to it.
    int taps = 0;
    ZidiVirtualMemoryHeaderPill pill(ZidiVirtualMemorySummary(), ZidiLanguage::en, [&taps] { ++taps; });
    // The pill is never put in a layout here, so it needs a real size before its centre is a
    // sensible place to click.
    pill.resize(pill.sizeHint());
    QTest::mouseClick(&pill, Qt::LeftButton, {}, pill.rect().center());
    // A click is a press and a release; exactly 1 shows that the action does not run for both.
    QCOMPARE(taps, 1);
    // A new summary changes the pill in place.
    ZidiVirtualMemorySummary busy;
    busy.mountedRAMDiskCount = 1;
    busy.ramDiskTotalBytes = 1'000'000'000;
    // One mounted RAM disk, with no disk pool and no pressure level set, is enough for the violet
    // tint.
    pill.setSummary(busy);
    QCOMPARE(pill.look().tint, zidiQColor(ZidiGlassTokens::accentViolet));
}

void tst_ZidiVirtualMemoryHeaderPill::pillLooksRight()
{
    QFETCH(ZidiLanguage, language);
    ZidiVirtualMemorySummary pools;
    pools.activeDiskPoolCount = 1;
    pools.diskPoolVirtualBytes = 2'000'000'000;
    pools.swapTotalBytes = 1'000'000'000;
    pools.swapUsedBytes = 1'000'000'000;
    ZidiGroundBackground host(ZidiProductPalette::deepCobalt);
    // Giving the layout its host makes the host the parent of the pills added below, so they are
    // deleted with it.
    auto *row = new QHBoxLayout(&host);
    row->setContentsMargins(10, 8, 10, 8);
    row->addWidget(new ZidiVirtualMemoryHeaderPill(ZidiVirtualMemorySummary(), language, {}));
    row->addWidget(new ZidiVirtualMemoryHeaderPill(pools, language, {}));
    // Takes up the spare width to the right of the two pills.
    row->addStretch(1);
    host.resize(460, 40);
    // The language is part of the name, so the pictures of different languages do not share one
    // name.
    ZIDI_VERIFY_SNAPSHOT(&host, QStringLiteral("pills-") + language.rawValue());
}

QTEST_MAIN(tst_ZidiVirtualMemoryHeaderPill)
#include "tst_ZidiVirtualMemoryHeaderPill.moc"
