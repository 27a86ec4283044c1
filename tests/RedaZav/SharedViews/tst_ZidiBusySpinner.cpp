// Spinners turn on the spinner clock while they are shown, and only then:
// the spinner widget and the spinner symbol of both flat buttons, driven by
// a fake clock; a frozen angle keeps every frame the same.
#include "RedaZav/SharedViews/ZidiBusySpinner.h"

#include "RedaZav/SharedViews/ZidiGlassButton.h"
#include "RedaZav/SharedViews/ZidiPrimaryButton.h"
#include "RedaZav/SharedViews/ZidiSpinnerClock.h"
#include "tests/support/ZidiFakeClock.h"

#include <QImage>
#include <QTest>

#include <functional>
#include <memory>

using MakeSpinner = std::function<QWidget *()>;
// Lets a factory function be a column of test data.
Q_DECLARE_METATYPE(MakeSpinner)

class tst_ZidiBusySpinner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test. The spinner clock is shared by all spinners, so each test gets a new
    // fake clock, and an angle frozen by an earlier test is released.
    void init();
    void cleanup();
    void turnsWhileShown_data();
    void turnsWhileShown();
    void frozenAngleStays();
    void otherSymbolsStayStill();

private:
    static QImage frame(QWidget *widget);

    std::unique_ptr<ZidiFakeClock> m_clock;
};

void tst_ZidiBusySpinner::init()
{
    m_clock = std::make_unique<ZidiFakeClock>();
    ZidiSpinnerClock::setTimerSource(m_clock.get());
    ZidiSpinnerClock::freeze(std::nullopt);
}

void tst_ZidiBusySpinner::cleanup()
{
    // The spinner clock was given a bare pointer, so it must let go of the fake clock before that
    // is destroyed.
    ZidiSpinnerClock::setTimerSource(nullptr);
    m_clock.reset();
}

QImage tst_ZidiBusySpinner::frame(QWidget *widget)
{
    // Without the DrawWindowBackground flag the widget's own background is left out, so the
    // spinner is drawn over plain black and two frames differ only in what the widget paints.
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    widget->render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

void tst_ZidiBusySpinner::turnsWhileShown_data()
{
    // Rows hold factories, not widgets: each widget is created when its row runs, and the test
    // then owns and destroys it.
    QTest::addColumn<MakeSpinner>("make");
    QTest::newRow("spinner widget") << MakeSpinner([] { return new ZidiBusySpinner(16, Qt::white); });
    QTest::newRow("glass button, spinner alone") << MakeSpinner([] {
        auto *button = new ZidiGlassButton(QString());
        button->setSymbol(QStringLiteral("progress.spinner"));
        return button;
    });
    QTest::newRow("primary button, spinner and text") << MakeSpinner([] {
        auto *button = new ZidiPrimaryButton(QStringLiteral("Sign In via Browser ↗"));
        button->setSymbol(QStringLiteral("progress.spinner"));
        return button;
    });
}

void tst_ZidiBusySpinner::turnsWhileShown()
{
    QFETCH(MakeSpinner, make);
    std::unique_ptr<QWidget> widget(make());
    widget->resize(widget->sizeHint());
    QCOMPARE(m_clock->pendingCount(), 0); // nothing turns before it shows
    widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
    // Showing the widget leaves exactly one callback waiting on the fake clock; hiding it must
    // bring the count back to zero.
    QCOMPARE(m_clock->pendingCount(), 1);

    const QImage first = frame(widget.get());
    QCOMPARE(frame(widget.get()), first); // the angle follows the clock only
    m_clock->advance(0.25);
    const QImage quarter = frame(widget.get());
    QVERIFY(quarter != first);
    // With the 0.25 before it this makes one full second, after which the picture must equal the
    // first one exactly.
    m_clock->advance(0.75); // a whole turn
    QCOMPARE(frame(widget.get()), first);

    widget->hide();
    QCOMPARE(m_clock->pendingCount(), 0);
    widget->show();
    QCOMPARE(m_clock->pendingCount(), 1);
    // The cast gives null for the plain spinner widget, which has no symbol to change, so that row
    // ends here.
    if (auto *button = qobject_cast<ZidiShapedButton *>(widget.get())) {
        QVERIFY(button->isSpinning());
        // The button stays visible from here on, so it is the change of symbol alone that must
        // stop the clock.
        button->setSymbol(QStringLiteral("arrow.clockwise")); // the work ended
        QVERIFY(!button->isSpinning());
        QCOMPARE(m_clock->pendingCount(), 0);
    }
}

void tst_ZidiBusySpinner::frozenAngleStays()
{
    // Zero is a frozen angle like any other; only an empty optional releases the clock.
    ZidiSpinnerClock::freeze(0);
    ZidiBusySpinner spinner(16, Qt::white);
    spinner.show();
    const QImage first = frame(&spinner);
    m_clock->advance(0.25);
    QCOMPARE(frame(&spinner), first);
    // A new frozen angle must still change the picture, which shows that the equal frames above
    // were not simply blank.
    ZidiSpinnerClock::freeze(90);
    QVERIFY(frame(&spinner) != first);
}

void tst_ZidiBusySpinner::otherSymbolsStayStill()
{
    ZidiGlassButton button(QStringLiteral("Refresh"));
    button.setSymbol(QStringLiteral("arrow.clockwise"));
    button.show();
    QVERIFY(!button.isSpinning());
    // The button is visible, so being shown is not enough to start the clock: the symbol has to be
    // the spinner.
    QCOMPARE(m_clock->pendingCount(), 0);
}

QTEST_MAIN(tst_ZidiBusySpinner)
#include "tst_ZidiBusySpinner.moc"
