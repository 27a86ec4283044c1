/*
 * Exercises the language menu button and the language picker against stored settings, inside a
 * test environment that is rebuilt for each test and data row. A test first writes a preference
 * with store(), then drives a control through its menu or combo box, and finally looks at the
 * control, its signals and stored(). What is stored and what is shown are separate things here:
 * the preference may be "system" while the control is given a concrete language. The last test
 * compares both controls side by side with a picture for each language row.
 */
#include "RedaZav/SharedViews/ZidiLanguageMenuButton.h"

#include "RedaZav/Foundation/ZidiSettings.h"
#include "RedaZav/Localization/ZidiLanguageNotifier.h"
#include "RedaZav/SharedViews/ZidiGroundBackground.h"
#include "RedaZav/SharedViews/ZidiLanguageEnvironment.h"
#include "RedaZav/SharedViews/ZidiLanguagePicker.h"
#include "tests/support/ZidiTestEnvironment.h"
#include "tests/support/ZidiViewSnapshot.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// Both language controls over the real settings file: they share the rules.
class tst_ZidiLanguageMenuButton : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ZidiViewSnapshot::prepareApplication(); }
    void init();
    // Dropping the environment here ends its changes before init() builds the next one, so two
    // never overlap.
    void cleanup() { m_environment.reset(); }
    void storedValueCountsAsSystem_data();
    void storedValueCountsAsSystem();
    void systemChoiceKeepsSystemStoredWhileHostSetsLanguage();
    void languageChoiceStoresAndReports();
    void menuChecksFollowTheStoredPreference();
    void pickerRefreshNeverRunsAChoice();
    void pickerWidthWithoutTitle();
    void environmentFollowsLanguage();
    void screenLooksRight_data() { ZidiViewSnapshot::addLanguageRows(); }
    void screenLooksRight();

private:
    // An invalid variant removes the key; a valid one, even an empty string, is written.
    void store(const QVariant &value);
    QString stored() const;
    std::unique_ptr<ZidiTestEnvironment> m_environment;
};

void tst_ZidiLanguageMenuButton::init()
{
    m_environment = std::make_unique<ZidiTestEnvironment>();
    // The tests below count on Turkish as the system's language: choosing the system row must
    // report tr, and that row must name Türkçe.
    m_environment->set("LANGUAGE", "tr_TR");
    m_environment->set("LC_ALL", "");
    m_environment->set("LC_MESSAGES", "");
    m_environment->set("LANG", "");
}

void tst_ZidiLanguageMenuButton::store(const QVariant &value)
{
    auto settings = ZidiSettings::open();
    if (value.isValid())
        settings->setValue(ZidiLanguage::defaultsKey(), value);
    else
        settings->remove(ZidiLanguage::defaultsKey());
    // Writes the change out at once, so controls and settings objects opened afterwards find it.
    settings->sync();
}

QString tst_ZidiLanguageMenuButton::stored() const
{
    // Opens the settings anew on each call, so it sees what a control has stored since. A missing
    // key reads as an empty string.
    return ZidiSettings::open()->value(ZidiLanguage::defaultsKey()).toString();
}

void tst_ZidiLanguageMenuButton::storedValueCountsAsSystem_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("following");
    QTest::newRow("nothing stored") << QVariant() << true;
    QTest::newRow("blanks and capitals") << QVariant(QStringLiteral(" System ")) << true;
    // Not the same case as the first row: a variant holding an empty string is valid, so store()
    // writes the key instead of removing it.
    QTest::newRow("empty") << QVariant(QString()) << true;
    QTest::newRow("a language") << QVariant(QStringLiteral("de")) << false;
}

void tst_ZidiLanguageMenuButton::storedValueCountsAsSystem()
{
    QFETCH(QVariant, value);
    QFETCH(bool, following);
    store(value);
    // The control is built after store(), and its own language is English in each row, so the
    // answer can come only from the stored value.
    ZidiLanguageMenuButton button(ZidiLanguage::en);
    QCOMPARE(button.isFollowingSystem(), following);
    ZidiLanguagePicker picker(QString(), ZidiLanguage::en, true);
    QCOMPARE(picker.isFollowingSystem(), following);
}

// Follows a choice of the system row through a host that reacts to the signal. The risk is in the
// reaction: setCurrent() and setLanguage() both receive the concrete language tr, and neither may
// turn the stored "system" into it.
void tst_ZidiLanguageMenuButton::systemChoiceKeepsSystemStoredWhileHostSetsLanguage()
{
    store(QStringLiteral("de"));
    ZidiLanguageMenuButton button(ZidiLanguage::de);
    QList<ZidiLanguage> reported;
    // A host that adopts the reported language as the current one.
    connect(&button, &ZidiLanguageMenuButton::languageSelected, this, [&](ZidiLanguage language) {
        reported.append(language);
        ZidiLanguage::setCurrent(language);
        button.setLanguage(language);
    });
    // Emitting the signal refreshes the rows as opening the menu would, without a popup that would
    // wait for input.
    Q_EMIT button.menu()->aboutToShow();
    button.menu()->actions().first()->trigger();
    // Exactly one report, carrying the resolved language and not the word "system". Nothing is
    // reported a second time when the host calls setLanguage() from inside the slot.
    QCOMPARE(reported, QList<ZidiLanguage>{ZidiLanguage::tr});
    QCOMPARE(stored(), QStringLiteral("system"));
    QVERIFY(button.isFollowingSystem());
    // Reopened, it still follows the system, and only the system row is checked
    // though the host's language is the system's.
    Q_EMIT button.menu()->aboutToShow();
    const QList<QAction *> rows = button.menu()->actions();
    QVERIFY(rows.first()->isChecked());
    // Starts at 1 because row 0 is the system row. The Turkish row must stay unchecked although
    // Turkish is the language in use.
    for (qsizetype i = 1; i < rows.size(); ++i)
        QVERIFY(!rows.at(i)->isChecked());
}

void tst_ZidiLanguageMenuButton::languageChoiceStoresAndReports()
{
    // With nothing stored the picker starts out following the system, so the last checks show a
    // real change.
    store(QVariant());
    ZidiLanguagePicker picker(QString(), ZidiLanguage::en, false);
    QSignalSpy reported(&picker, &ZidiLanguagePicker::languageSelected);
    QSignalSpy announced(ZidiLanguageNotifier::instance(), &ZidiLanguageNotifier::languageDidChange);
    // The row is looked up by the language's stored code, so the test does not depend on the order
    // or the names of the rows.
    const int german = picker.comboBox()->findData(QStringLiteral("de"));
    for (int round = 0; round < 2; ++round) {
        // Choosing the checked language again repeats every step.
        Q_EMIT picker.comboBox()->activated(german);
        // Plays the host that answers the report. In the second round German is already current,
        // and the choice must still be stored, reported and announced.
        picker.setLanguage(ZidiLanguage::de);
    }
    QCOMPARE(reported.size(), 2);
    // Reads the second report, the one from choosing the language again; its first argument is the
    // language.
    QCOMPARE(reported.at(1).at(0).value<ZidiLanguage>(), ZidiLanguage(ZidiLanguage::de));
    QCOMPARE(announced.size(), 2);
    QCOMPARE(stored(), QStringLiteral("de"));
    QVERIFY(!picker.isFollowingSystem());
    QCOMPARE(picker.comboBox()->currentIndex(), german);
}

void tst_ZidiLanguageMenuButton::menuChecksFollowTheStoredPreference()
{
    store(QStringLiteral("pt-BR"));
    ZidiLanguageMenuButton button(ZidiLanguage::ptBR);
    Q_EMIT button.menu()->aboutToShow();
    QStringList checked;
    for (QAction *row : button.menu()->actions())
        if (row->isChecked())
            checked.append(row->text());
    // Comparing the whole list shows two things at once: the stored language is checked, and no
    // other row is, the system row included.
    QCOMPARE(checked, QStringList{ZidiLanguage(ZidiLanguage::ptBR).displayName()});
    // Only the start is compared, so the row may carry more text after the language's name.
    QVERIFY(button.menu()->actions().first()->text().startsWith(QStringLiteral("System Language (Türkçe)")));
    // Changed elsewhere while the button stays: seen when the menu opens again.
    store(QStringLiteral("system"));
    Q_EMIT button.menu()->aboutToShow();
    QVERIFY(button.menu()->actions().first()->isChecked());
    QCOMPARE(ZidiLanguage(ZidiLanguage::zhHant).shortCode(), QStringLiteral("ZH-TW"));
}

// Showing, hiding and setLanguage() refresh the combo box from code. If a refresh ran the same
// path as a user's choice, it would overwrite the preference and announce a language nobody
// picked.
void tst_ZidiLanguageMenuButton::pickerRefreshNeverRunsAChoice()
{
    store(QStringLiteral("fr"));
    ZidiLanguagePicker picker(QString(), ZidiLanguage::fr, true);
    QSignalSpy reported(&picker, &ZidiLanguagePicker::languageSelected);
    QSignalSpy announced(ZidiLanguageNotifier::instance(), &ZidiLanguageNotifier::languageDidChange);
    // Changed behind the picker's back, so that the next show() has something new to pick up.
    store(QStringLiteral("system"));
    picker.show();
    picker.hide();
    picker.setLanguage(ZidiLanguage::tr);
    // The stored language now differs from the one set on the picker. After the next show() the
    // file must still say fr and the combo box must still stand on tr: neither side overwrites the
    // other.
    store(QStringLiteral("fr"));
    picker.show();
    QCOMPARE(reported.size(), 0);
    QCOMPARE(announced.size(), 0);
    QCOMPARE(stored(), QStringLiteral("fr"));
    QCOMPARE(picker.comboBox()->currentData().toString(), QStringLiteral("tr"));
}

void tst_ZidiLanguageMenuButton::pickerWidthWithoutTitle()
{
    ZidiLanguagePicker hidden(QString(), ZidiLanguage::en, false);
    QCOMPARE(hidden.comboBox()->minimumWidth(), 190);
    QCOMPARE(hidden.comboBox()->maximumWidth(), 260);
    // At 600 pixels there is far more room than the combo box may use, so only its maximum keeps
    // it at 260 or less.
    hidden.resize(600, hidden.sizeHint().height());
    hidden.show();
    QVERIFY(hidden.comboBox()->width() <= 260);
    // Given an empty title, the picker falls back to its own, in the language it was built with.
    QCOMPARE(ZidiLanguagePicker(QString(), ZidiLanguage::tr, true).title(), QStringLiteral("Dil"));
}

void tst_ZidiLanguageMenuButton::environmentFollowsLanguage()
{
    QWidget widget;
    zidiContentLayoutDirection(&widget, ZidiLanguage::ar);
    zidiLocaleEnvironment(&widget, ZidiLanguage::ar);
    QCOMPARE(widget.layoutDirection(), Qt::RightToLeft);
    QCOMPARE(widget.locale().language(), QLocale::Arabic);
    // Applied to the same widget, a left-to-right language must undo the mirrored layout and not
    // just leave it as it was.
    zidiContentLayoutDirection(&widget, ZidiLanguage::tr);
    QCOMPARE(widget.layoutDirection(), Qt::LeftToRight);
}

void tst_ZidiLanguageMenuButton::screenLooksRight()
{
    QFETCH(ZidiLanguage, language);
    // With nothing stored, both controls are drawn in their state of following the system,
    // whatever language the row gives them.
    store(QVariant());
    ZidiGroundBackground ground(ZidiProductPalette::deepCoral);
    auto *row = new QHBoxLayout(&ground);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    row->addWidget(new ZidiLanguageMenuButton(language), 0, Qt::AlignVCenter);
    row->addWidget(new ZidiLanguagePicker(QString(), language, true), 0, Qt::AlignVCenter);
    row->addStretch();
    ground.resize(420, 52);
    ZIDI_VERIFY_SNAPSHOT(&ground, QStringLiteral("language-") + language.rawValue());
}

QTEST_MAIN(tst_ZidiLanguageMenuButton)
#include "tst_ZidiLanguageMenuButton.moc"
