// The app's logging rules in a real child process (this executable started
// again with --child), with and without the developer's QT_LOGGING_RULES:
// Qt reads that variable once, when the process starts.
#include "VozoZodod/Shell/VozoZododMain.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QTest>

#include <cstring>

namespace {

// Each row of the test starts this same executable as a child, which logs one line per level
// through these two categories and the default one, and compares what reaches its stderr with the
// row's list. The second category shows whether a rule aimed at the first one spills over.
Q_LOGGING_CATEGORY(lcSample, "vozozodod.sample")
Q_LOGGING_CATEGORY(lcOther, "vozozodod.other")

// What the app does at its start, then one line at each level.
int child(int argc, char *argv[])
{
    // Runs before the first message, so the installed rules already decide about every line below.
    VozoZododMain::installLoggingRules();
    QCoreApplication application(argc, argv);
    qCDebug(lcSample) << "sample debug line";
    qCInfo(lcSample) << "sample info line";
    qCWarning(lcSample) << "sample warning line";
    qCCritical(lcSample) << "sample critical line";
    qCDebug(lcOther) << "other debug line";
    qDebug() << "default debug line";
    return 0;
}

} // namespace

class tst_VozoZododLogging : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rules_data()
    {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<QStringList>("lines");
        const QStringList warnings{"sample warning line", "sample critical line"};
        QTest::newRow("default: warnings and above") << QString() << warnings;
        // Info stays hidden because the rule names only debug, and the plain qDebug() line because
        // its category, "default", does not match the pattern.
        QTest::newRow("all of the app's debug")
            << "vozozodod.*.debug=true"
            << QStringList{"sample debug line", "sample warning line", "sample critical line", "other debug line"};
        QTest::newRow("one category, every level")
            << "vozozodod.sample.debug=true;vozozodod.sample.info=true"
            << QStringList{"sample debug line", "sample info line", "sample warning line", "sample critical line"};
        QTest::newRow("everything") << "*.debug=true;*.info=true"
                                    << QStringList{"sample debug line", "sample info line", "sample warning line",
                                                   "sample critical line", "other debug line", "default debug line"};
    }

    void rules()
    {
        QFETCH(QString, rules);
        QFETCH(QStringList, lines);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The child would otherwise inherit the developer's own rules, which would change the
        // lines it shows.
        environment.remove(QStringLiteral("QT_LOGGING_RULES"));
        environment.remove(QStringLiteral("QT_LOGGING_CONF"));
        // Plain lines, without the test harness's message pattern.
        environment.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
        // The row without rules leaves the variable unset rather than set to an empty value.
        if (!rules.isEmpty())
            environment.insert(QStringLiteral("QT_LOGGING_RULES"), rules);
        process.setProcessEnvironment(environment);
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child")});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QStringList shown;
        for (const QByteArray &line : process.readAllStandardError().split('\n')) {
            // Qt's default pattern puts the category first: "vozozodod.sample: sample info line"
            // is cut at its last colon to "sample info line", while an uncategorised line has no
            // colon and stays whole. A new sample message must therefore end in " line" and hold
            // no colon.
            const QString text = QString::fromUtf8(line).trimmed();
            if (text.endsWith(QLatin1String(" line")))
                shown << text.section(QLatin1Char(':'), -1).trimmed();
        }
        QCOMPARE(shown, lines);
    }
};

int main(int argc, char *argv[])
{
    // Decided before QTest parses the arguments, since it does not know --child.
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0)
        return child(argc, argv);
    QCoreApplication application(argc, argv);
    tst_VozoZododLogging test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_VozoZododLogging.moc"
