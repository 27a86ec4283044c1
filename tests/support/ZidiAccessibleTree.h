#pragma once

#include <QCoreApplication>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <optional>

// What a screen reader gets of a running application: its accessibility
// tree read over AT-SPI by zidi_accessible_tree.py in a child process (link
// vz_accessible_tree for its path). The wait goes through QTest::qWaitFor,
// so this process's own tree answers while it is read. The application must
// run on X with its accessibility on (QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
// before its QApplication is made) under the test services' AT-SPI bus.
class ZidiAccessibleTree
{
public:
    struct Element
    {
        int depth = 0;
        QString role; // AT-SPI's role name: "push button", "list item", …
        QString name;
    };

    // The showing elements of process `pid`, in tree order; nothing when the
    // application is not on the accessibility bus or the reader failed.
    static std::optional<QList<Element>> read(qint64 pid = QCoreApplication::applicationPid(), int timeoutMs = 60000)
    {
        QProcess reader;
        reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The system's interpreter, which has Debian's AT-SPI bindings.
        reader.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(ZIDI_ACCESSIBLE_TREE_SCRIPT), QString::number(pid)});
        if (!QTest::qWaitFor([&reader] { return reader.state() == QProcess::NotRunning; }, timeoutMs)) {
            reader.kill();
            reader.waitForFinished();
            return std::nullopt;
        }
        if (reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0)
            return std::nullopt;
        QList<Element> elements;
        const QStringList lines = QString::fromUtf8(reader.readAllStandardOutput()).split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            const QStringList fields = line.split(QLatin1Char('\t'));
            if (fields.size() == 3)
                elements.append({fields[0].toInt(), fields[1], fields[2]});
        }
        return elements;
    }

    // The names of the elements of that role, in tree order.
    static QStringList names(const QList<Element> &elements, const QString &role)
    {
        QStringList found;
        for (const Element &element : elements) {
            if (element.role == role)
                found.append(element.name);
        }
        return found;
    }
};
