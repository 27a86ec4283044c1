// When two addresses are the same server.
#include "RedaZav/Foundation/ZidiServerAddress.h"

#include <QTest>

// Runs each row's pair of address strings through ZidiServerAddress::isSameOrigin and compares the
// answer with the row's verdict, so a new case needs only a row.
class tst_ZidiServerAddress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameOrigin_data();
    void sameOrigin();
};

void tst_ZidiServerAddress::sameOrigin_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");

    QTest::newRow("paths differ") << "https://api.test/v1/ai" << "https://api.test" << true;
    // Two differences at once: 443 is the port https implies when none is written, and host names
    // ignore case.
    QTest::newRow("default port written out") << "https://api.test:443/v1" << "https://API.test" << true;
    QTest::newRow("another port") << "http://127.0.0.1:8001/v1" << "http://127.0.0.1:8002" << false;
    QTest::newRow("another scheme") << "http://api.test/v1" << "https://api.test" << false;
    // The first host begins with the whole of the second, so comparing by text prefix would take
    // them for one server.
    QTest::newRow("another host") << "https://api.test.evil.example/v1" << "https://api.test" << false;
    QTest::newRow("user info does not matter") << "https://me@api.test/v1" << "https://api.test" << true;
}

void tst_ZidiServerAddress::sameOrigin()
{
    // The names fetched must match the column names, and their types, in sameOrigin_data.
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QCOMPARE(ZidiServerAddress::isSameOrigin(QUrl(a), QUrl(b)), same);
}

QTEST_GUILESS_MAIN(tst_ZidiServerAddress)
#include "tst_ZidiServerAddress.moc"
