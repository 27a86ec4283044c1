// The notice a copy shows before it ends when another copy keeps the data
// folder, in each of its moments and in English and Turkish, as it shows on
// the test display: its pictures, every text whole inside its label, the
// Turkish one all Turkish, closed from the keyboard as a person closes it,
// and read by a screen reader.
#include "VozoZodod/Shell/RunningElsewhereNotice.h"

#include "tests/support/ZidiAccessibleTree.h"
#include "tests/support/ZidiTestEnvironment.h"
#include "tests/support/ZidiViewSnapshot.h"
#include "tests/support/ZidiX11TestClient.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <X11/keysym.h>

#include <memory>

using Moment = RunningElsewhereNotice::Moment;

namespace {

// Read before the QApplication is made: the accessibility bridge starts
// with it whatever the desktop's switch says.
const bool accessibilityOn = qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");

struct NamedMoment
{
    Moment moment;
    const char *name;
};

constexpr NamedMoment moments[] = {
    {Moment::atLaunch, "atLaunch"},
    {Moment::whileRunning, "whileRunning"},
    {Moment::whileRunningMeetingsWait, "whileRunningMeetingsWait"},
    {Moment::afterAnotherCopy, "afterAnotherCopy"},
    {Moment::afterAnotherCopyOwnAdded, "afterAnotherCopyOwnAdded"},
    {Moment::afterAnotherCopyMeetingsWait, "afterAnotherCopyMeetingsWait"},
};

// Rows "<moment>-<language>" with the columns moment, language and name.
void addMomentRows()
{
    QTest::addColumn<Moment>("moment");
    QTest::addColumn<ZidiLanguage>("language");
    QTest::addColumn<QString>("name");
    for (const ZidiLanguage language : {ZidiLanguage(ZidiLanguage::en), ZidiLanguage(ZidiLanguage::tr)}) {
        for (const NamedMoment &row : moments) {
            const QString name = QString::fromLatin1(row.name) + u'-' + language.rawValue();
            QTest::newRow(qPrintable(name)) << row.moment << language << name;
        }
    }
}

struct BoxDeleter
{
    void operator()(QMessageBox *box) const { delete box; }
};
using Notice = std::unique_ptr<QMessageBox, BoxDeleter>;

// The notice as the app shows it, on the screen and in front; kept by the
// test (not deleted on close) so that it can be looked at after.
Notice shownNotice(ZidiLanguage language, Moment moment)
{
    Notice box(RunningElsewhereNotice::make(language, moment));
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    box->show();
    box->raise();
    box->activateWindow();
    return box;
}

QList<QLabel *> shownTexts(QMessageBox &box)
{
    QList<QLabel *> texts;
    for (QLabel *label : box.findChildren<QLabel *>()) {
        if (label->isVisibleTo(&box) && !label->text().isEmpty())
            texts.append(label);
    }
    return texts;
}

// The words of a text, letters only.
QSet<QString> words(const QString &text)
{
    QSet<QString> found;
    for (const QString &word : text.split(QRegularExpression(QStringLiteral("[^\\p{L}]+")), Qt::SkipEmptyParts))
        found.insert(word.toLower());
    return found;
}

} // namespace

class tst_RunningElsewhereNotice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(accessibilityOn);
        ZIDI_REQUIRE_SERVICE("x11");
        ZidiViewSnapshot::prepareApplication();
    }

    // Each moment as the user sees it: the headline and the whole
    // explanation inside their labels, wrapped within the window, the
    // button below them, and the picture as reviewed.
    void eachMomentReadsWhole_data() { addMomentRows(); }
    void eachMomentReadsWhole()
    {
        QFETCH(Moment, moment);
        QFETCH(ZidiLanguage, language);
        QFETCH(QString, name);
        const Notice box = shownNotice(language, moment);
        QVERIFY(QTest::qWaitForWindowExposed(box.get(), 30000));

        const QList<QLabel *> texts = shownTexts(*box);
        QStringList shown;
        for (QLabel *label : texts) {
            shown.append(label->text());
            const QRect inBox(label->mapTo(box.get(), QPoint()), label->size());
            QVERIFY2(box->rect().contains(inBox), qPrintable(label->text()));
            const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
            QVERIFY2(label->height() >= needed,
                     qPrintable(QStringLiteral("%1: %2 px high, needs %3")
                                    .arg(label->text())
                                    .arg(label->height())
                                    .arg(needed)));
            if (!label->wordWrap())
                QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
        }
        QCOMPARE(shown, QStringList({RunningElsewhereNotice::headline(language, moment),
                                     RunningElsewhereNotice::explanation(language, moment)}));

        const QList<QAbstractButton *> buttons = box->buttons();
        QCOMPARE(buttons.size(), 1);
        QAbstractButton *button = buttons.first();
        const QRect buttonRect(button->mapTo(box.get(), QPoint()), button->size());
        QVERIFY(box->rect().contains(buttonRect));
        QVERIFY(button->width() >= button->sizeHint().width());
        for (QLabel *label : texts) {
            const QRect labelRect(label->mapTo(box.get(), QPoint()), label->size());
            QVERIFY2(buttonRect.top() >= labelRect.bottom(), qPrintable(label->text()));
        }

        ZIDI_VERIFY_SNAPSHOT(box.get(), name);
    }

    // What the notice says in Turkish is Turkish: no word of its English
    // text is left in it but the app's name. Its sentences are joined as
    // sentences (one space between, each ended), the headline is one line
    // and the explanation's paragraphs are the same in both languages, one
    // blank line apart.
    void textsAreWholeSentencesInTheirLanguage_data()
    {
        QTest::addColumn<Moment>("moment");
        for (const NamedMoment &row : moments)
            QTest::newRow(row.name) << row.moment;
    }
    void textsAreWholeSentencesInTheirLanguage()
    {
        QFETCH(Moment, moment);
        const ZidiLanguage en(ZidiLanguage::en);
        const ZidiLanguage tr(ZidiLanguage::tr);
        const Notice english(RunningElsewhereNotice::make(en, moment));
        const Notice turkish(RunningElsewhereNotice::make(tr, moment));
        const QString englishText = english->text() + u' ' + english->informativeText() + u' '
                                    + english->buttons().first()->text();
        const QString turkishText = turkish->text() + u' ' + turkish->informativeText() + u' '
                                    + turkish->buttons().first()->text();
        QSet<QString> leftInEnglish = words(englishText) & words(turkishText);
        leftInEnglish.remove(QStringLiteral("vozozodod"));
        QVERIFY2(leftInEnglish.isEmpty(),
                 qPrintable(QStringList(leftInEnglish.cbegin(), leftInEnglish.cend()).join(u", ")));

        QCOMPARE(english->text().count(u'\n'), 0);
        QCOMPARE(turkish->text().count(u'\n'), 0);
        QCOMPARE(turkish->informativeText().count(u'\n'), english->informativeText().count(u'\n'));
        for (const QString &text : {english->text(), english->informativeText(), turkish->text(),
                                    turkish->informativeText()}) {
            for (const QString &paragraph : text.split(QStringLiteral("\n\n"))) {
                QVERIFY2(!paragraph.isEmpty() && paragraph == paragraph.trimmed() && paragraph.endsWith(u'.')
                             && !paragraph.contains(u'\n'),
                         qPrintable(text));
                QVERIFY2(!paragraph.contains(QStringLiteral("  ")) && !paragraph.contains(QStringLiteral(" .")),
                         qPrintable(text));
                QVERIFY2(!paragraph.contains(QRegularExpression(QStringLiteral("[.;,]\\S"))), qPrintable(text));
            }
        }
    }

    // Closed as a person closes it, with the keyboard (Return, the keypad's
    // Enter, Escape, Space on the focused button) or the title bar's close:
    // each ends it once, as the app's one answer.
    void closedAsAPersonClosesIt_data()
    {
        QTest::addColumn<quint32>("keysym");
        QTest::addColumn<ZidiLanguage>("language");
        const ZidiLanguage en(ZidiLanguage::en);
        const ZidiLanguage tr(ZidiLanguage::tr);
        QTest::newRow("Return") << quint32(XK_Return) << en;
        QTest::newRow("keypad Enter") << quint32(XK_KP_Enter) << tr;
        QTest::newRow("Escape") << quint32(XK_Escape) << en;
        QTest::newRow("Space") << quint32(XK_space) << tr;
        QTest::newRow("title bar close") << quint32(0) << en;
    }
    void closedAsAPersonClosesIt()
    {
        QFETCH(quint32, keysym);
        QFETCH(ZidiLanguage, language);
        ZidiX11TestClient user;
        QVERIFY(user.isConnected());
        const Notice box = shownNotice(language, Moment::whileRunningMeetingsWait);
        QSignalSpy finished(box.get(), &QDialog::finished);
        QVERIFY(QTest::qWaitForWindowActive(box.get(), 30000));
        QCOMPARE(box->focusWidget(), box->defaultButton());
        if (keysym != 0)
            user.tap({keysym});
        else
            user.requestClose(static_cast<quint32>(box->winId()));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QVERIFY(!box->isVisible());
    }

    // A screen reader reads the notice whole and in order: the window named
    // after the app, the headline, the explanation, then the button, in the
    // notice's language.
    void readByAScreenReader_data() { ZidiViewSnapshot::addLanguageRows(); }
    void readByAScreenReader()
    {
        QFETCH(ZidiLanguage, language);
        ZIDI_REQUIRE_SERVICE("atspi");
        const Moment moment = Moment::whileRunningMeetingsWait;
        const Notice box = shownNotice(language, moment);
        QVERIFY(QTest::qWaitForWindowExposed(box.get(), 30000));
        const std::optional<QList<ZidiAccessibleTree::Element>> tree = ZidiAccessibleTree::read();
        QVERIFY(tree.has_value());
        QStringList heard;
        for (const ZidiAccessibleTree::Element &element : *tree) {
            if (element.role == QStringLiteral("alert") || element.role == QStringLiteral("label")
                || element.role == QStringLiteral("push button"))
                heard.append(element.role + u'\t' + element.name);
        }
        // The reader hands on line breaks as spaces.
        QCOMPARE(heard, QStringList({QStringLiteral("alert\tVozoZodod"),
                                     u"label\t"_qs + RunningElsewhereNotice::headline(language, moment),
                                     u"label\t"_qs
                                         + RunningElsewhereNotice::explanation(language, moment).replace(u'\n', u' '),
                                     u"push button\t"_qs + box->buttons().first()->text()}));
    }
};

QTEST_MAIN(tst_RunningElsewhereNotice)
#include "tst_RunningElsewhereNotice.moc"
