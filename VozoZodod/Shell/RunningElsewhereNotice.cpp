/*
 * Picks the wording for a given moment and puts it in a message box. Texts are written as English
 * and Turkish pairs, and zidiText() is given the language to choose by. make() passes the same
 * language and moment to headline() and explanation(), so the two agree on whether the other copy
 * still runs or has been and gone. No state is kept between calls; a new moment needs a decision
 * in both text functions.
 */
#include "VozoZodod/Shell/RunningElsewhereNotice.h"

#include "RedaZav/Localization/ZidiText.h"

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

#include <initializer_list>

QString RunningElsewhereNotice::headline(ZidiLanguage language, Moment moment)
{
    // The three moments after another copy share the past-tense headline. A value not named here
    // falls through to the present-tense one, so a new "after" moment must be added to this test.
    if (moment == Moment::afterAnotherCopy || moment == Moment::afterAnotherCopyOwnAdded
        || moment == Moment::afterAnotherCopyMeetingsWait)
        return zidiText(QStringLiteral("VozoZodod was used in another session meanwhile."),
                        QStringLiteral("VozoZodod bu arada başka bir oturumda kullanıldı."), language);
    return zidiText(QStringLiteral("VozoZodod is already running in another session."),
                    QStringLiteral("VozoZodod başka bir oturumda zaten çalışıyor."), language);
}

namespace {

// What happened, what became of what this copy made meanwhile, and what the
// user can do, each a paragraph of its own: run together into one block of
// up to ten lines, the step asked of the user is lost at its end.
QString paragraphs(std::initializer_list<QString> parts)
{
    QStringList kept;
    for (const QString &part : parts) {
        // An empty part is dropped before the join, since it would leave a double gap. At launch
        // the parts are onlyOne, an empty string and useOther: two paragraphs with one blank line
        // between them, not two.
        if (!part.isEmpty())
            kept.append(part);
    }
    return kept.join(QStringLiteral("\n\n"));
}

} // namespace

QString RunningElsewhereNotice::explanation(ZidiLanguage language, Moment moment)
{
    // Used for both whileRunning and afterAnotherCopy, the moments when nothing made meanwhile was
    // kept.
    const QString notKept =
        zidiText(QStringLiteral("What you dictated or recorded in this copy while it could not save is not kept."),
                 QStringLiteral("Bu kopya kaydedemezken yaptığınız dikteler ve kayıtlar saklanmıyor."), language);
    // Ends each of the "after" explanations. Those that say another copy still runs end with
    // useOther instead, because starting again here would meet the same refusal.
    const QString startAgain =
        zidiText(QStringLiteral("Start VozoZodod again to see all that was stored."),
                 QStringLiteral("Saklananların tümünü görmek için VozoZodod'u yeniden başlatın."), language);
    // Needs its own opening: the other "after" texts say the stored lists are left unchanged,
    // which is untrue once this copy's items were added to them.
    if (moment == Moment::afterAnotherCopyOwnAdded) {
        return paragraphs(
            {zidiText(QStringLiteral("While this copy could not save, another copy stored your dictations and "
                                     "meetings."),
                      QStringLiteral("Bu kopya kaydedemezken dikteleriniz ve toplantılarınız başka bir kopyada "
                                     "saklandı."),
                      language),
             zidiText(QStringLiteral("What you dictated or recorded in this copy meanwhile was added to them, and this "
                                     "copy closes without changing anything else."),
                      QStringLiteral("Bu arada bu kopyada yaptığınız dikteler ve kayıtlar onlara eklendi; bu kopya "
                                     "başka hiçbir şeyi değiştirmeden kapanıyor."),
                      language),
             startAgain});
    }
    if (moment == Moment::afterAnotherCopy || moment == Moment::afterAnotherCopyMeetingsWait) {
        // Only the middle paragraph differs between these two moments: either everything made
        // meanwhile is lost, or the dictations are lost and the meetings wait.
        const QString own = moment == Moment::afterAnotherCopy
            ? notKept
            : zidiText(QStringLiteral("What you dictated in this copy while it could not save could not be added to "
                                      "them and is not kept; the meetings you recorded meanwhile are kept with their "
                                      "recordings and join them when VozoZodod starts again."),
                       QStringLiteral("Bu kopya kaydedemezken yaptığınız dikteler onlara eklenemedi ve saklanmıyor; "
                                      "bu arada kaydettiğiniz toplantılar kayıtlarıyla birlikte tutuluyor ve "
                                      "VozoZodod yeniden başladığında onlara katılıyor."),
                       language);
        return paragraphs({zidiText(QStringLiteral("While this copy could not save, another copy stored your "
                                                   "dictations and meetings, so this copy closes without changing them."),
                                    QStringLiteral("Bu kopya kaydedemezken dikteleriniz ve toplantılarınız başka bir "
                                                   "kopyada saklandı; bu kopya onlara dokunmadan kapanıyor."),
                                    language),
                           own, startAgain});
    }
    // Reached by atLaunch, whileRunning and whileRunningMeetingsWait, as the branches above have
    // returned for the rest.
    const QString onlyOne = zidiText(
        QStringLiteral("Only one copy at a time can keep your dictations and meetings, so this copy closes without "
                       "changing them."),
        QStringLiteral("Dikteleriniz ve toplantılarınız aynı anda yalnızca bir kopyada tutulabilir; bu kopya onlara "
                       "dokunmadan kapanıyor."),
        language);
    const QString useOther =
        zidiText(QStringLiteral("Use VozoZodod in the other session, or quit it there and start it here again."),
                 QStringLiteral("VozoZodod'u diğer oturumda kullanın ya da orada kapatıp burada yeniden başlatın."),
                 language);
    // Worded apart from the similar text above: the other copy may still be running, so the
    // meetings join at a start that can keep them, not simply at the next one.
    const QString meetingsWait = zidiText(
        QStringLiteral("What you dictated in this copy while it could not save is not kept; the meetings you recorded "
                       "meanwhile are kept with their recordings and join the others the next time VozoZodod starts "
                       "where it can keep them."),
        QStringLiteral("Bu kopya kaydedemezken yaptığınız dikteler saklanmıyor; bu arada kaydettiğiniz toplantılar "
                       "kayıtlarıyla birlikte tutuluyor ve VozoZodod onları saklayabildiği bir yerde yeniden "
                       "başladığında diğerlerine katılıyor."),
        language);
    // At launch this copy has made nothing yet, so the part stays empty and paragraphs() leaves it
    // out.
    const QString own = moment == Moment::whileRunning ? notKept
        : moment == Moment::whileRunningMeetingsWait   ? meetingsWait
                                                       : QString();
    return paragraphs({onlyOne, own, useOther});
}

// The box has no parent and is deleted only on closing, so a caller that never shows it must
// delete it, and one that keeps the pointer must expect it to dangle after the close.
QMessageBox *RunningElsewhereNotice::make(ZidiLanguage language, Moment moment)
{
    // No standard button is asked for, so the only one is added below with a label in the notice's
    // language.
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("VozoZodod"), headline(language, moment),
                                QMessageBox::NoButton);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(explanation(language, moment));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *ok = box->addButton(zidiText(QStringLiteral("OK"), QStringLiteral("Tamam"), language),
                                     QMessageBox::AcceptRole);
    // Enter and Escape both lead to the one button, so the keyboard alone can dismiss the notice.
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    // A screen reader goes through the window's parts in the order they were
    // made: the buttons, made with the box, came between the headline and
    // the explanation.
    if (auto *buttons = box->findChild<QDialogButtonBox *>())
        buttons->raise();
    return box;
}
