#pragma once

#include <QCoreApplication>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTest>

#include <optional>

// What a screen reader gets of a running application: its accessibility
// tree read over AT-SPI by zidi_accessible_tree.py in a child process (link
// vz_accessible_tree for its path), and its actions done the same way. The wait goes through QTest::qWaitFor,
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
        const std::optional<QString> output = runScript({QString::number(pid)}, timeoutMs);
        if (!output)
            return std::nullopt;
        QList<Element> elements;
        for (const QString &line : output->split(QLatin1Char('\n'))) {
            const QStringList fields = line.split(QLatin1Char('\t'));
            if (fields.size() == 3)
                elements.append({fields[0].toInt(), fields[1], fields[2]});
        }
        return elements;
    }

    // Performs `action` ("toggle", "press", …) on the first showing element
    // of that role and name, as a screen reader or voice control does; false
    // when there is no such element or action.
    static bool doAction(const QString &role, const QString &name, const QString &action,
                         qint64 pid = QCoreApplication::applicationPid(), int timeoutMs = 60000)
    {
        return runScript({QString::number(pid), QStringLiteral("--do"), role, name, action}, timeoutMs).has_value();
    }

    // Where the first showing element of that role and name is on the
    // screen, as the application reports it; nothing when there is none.
    static std::optional<QRect> screenRect(const QString &role, const QString &name,
                                           qint64 pid = QCoreApplication::applicationPid(), int timeoutMs = 60000)
    {
        const std::optional<QString> output =
            runScript({QString::number(pid), QStringLiteral("--where"), role, name}, timeoutMs);
        const QStringList numbers = output ? output->trimmed().split(QLatin1Char(' ')) : QStringList();
        if (numbers.size() != 4)
            return std::nullopt;
        return QRect(numbers[0].toInt(), numbers[1].toInt(), numbers[2].toInt(), numbers[3].toInt());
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

private:
    // The script's output, or nothing when it failed or did not end in time.
    static std::optional<QString> runScript(const QStringList &arguments, int timeoutMs)
    {
        QProcess reader;
        reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The system's interpreter, which has Debian's AT-SPI bindings.
        reader.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral(ZIDI_ACCESSIBLE_TREE_SCRIPT)} + arguments);
        if (!QTest::qWaitFor([&reader] { return reader.state() == QProcess::NotRunning; }, timeoutMs)) {
            reader.kill();
            reader.waitForFinished();
            return std::nullopt;
        }
        if (reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(reader.readAllStandardOutput());
    }
};

