/*
 * Reads the [Desktop Entry] group of an entry file into a hash and splits its Exec line into a
 * program and its arguments. A value is decoded in two passes: values() undoes the string escapes,
 * and only then does splitExec() apply the quoting rules to what is left, so the two must keep
 * that order. Nothing is cached; each lookup reads the file again.
 */
#include "ZidiDesktopEntry.h"

#include <QFile>

namespace {

constexpr qint64 kMaximumEntrySize = 1 << 20;

// One pass from left to right, so a decoded backslash never starts a new escape: two backslashes
// and an n become one backslash and an n, not a line break. A lone backslash at the end stays.
QString unescapeValue(QStringView raw)
{
    QString value;
    value.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (c != u'\\' || i + 1 == raw.size()) {
            value += c;
            continue;
        }
        const QChar next = raw[++i];
        switch (next.unicode()) {
        case 's': value += u' '; break;
        case 'n': value += u'\n'; break;
        case 't': value += u'\t'; break;
        case 'r': value += u'\r'; break;
        case '\\': value += u'\\'; break;
        default:
            // Not a string escape: left for the Exec quoting rules.
            value += u'\\';
            value += next;
        }
    }
    return value;
}

} // namespace

namespace ZidiDesktopEntry {

std::optional<QString> value(const QString &path, const QString &key)
{
    const QHash<QString, QString> all = values(path);
    const auto it = all.constFind(key);
    return it == all.cend() ? std::nullopt : std::optional<QString>(*it);
}

QHash<QString, QString> values(const QString &path)
{
    QHash<QString, QString> result;
    QFile file(path);
    // A file of exactly 1,048,576 bytes is still read; a larger one counts as missing.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaximumEntrySize)
        return result;
    const QString text = QString::fromUtf8(file.readAll());
    bool inEntryGroup = false;
    for (QStringView line : QStringView(text).split(u'\n')) {
        // Also drops the carriage return of a CRLF line, which the split at the line feed leaves
        // behind.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            inEntryGroup = line == u"[Desktop Entry]";
            continue;
        }
        if (!inEntryGroup)
            continue;
        // The first = splits, so Exec=env A=1 gives the key Exec and the value env A=1.
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed().toString();
        if (!result.contains(key))
            result.insert(key, unescapeValue(line.mid(equals + 1).trimmed()));
    }
    return result;
}

std::optional<QStringList> splitExec(const QString &exec)
{
    QStringList arguments;
    QString current;
    // Kept apart from the text being empty, so that a quoted empty text still counts as an
    // argument.
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == u'"') {
                quoted = false;
            } else if (c == u'\\') {
                if (i + 1 == exec.size())
                    return std::nullopt;
                const QChar next = exec[++i];
                if (next != u'"' && next != u'`' && next != u'$' && next != u'\\')
                    return std::nullopt;
                current += next;
            } else {
                current += c;
            }
            continue;
        }
        if (c == u' ' || c == u'\t') {
            if (inArgument)
                arguments << std::exchange(current, QString());
            inArgument = false;
            continue;
        }
        if (c == u'"') {
            // A quoted argument spans the whole argument.
            if (inArgument)
                return std::nullopt;
            quoted = true;
            inArgument = true;
            continue;
        }
        if (c == u'%') {
            if (i + 1 == exec.size())
                return std::nullopt;
            // A field code adds no text and opens no argument: a lone %f vanishes, while --in=%f
            // leaves --in= behind.
            const QChar code = exec[++i];
            if (code == u'%') {
                current += u'%';
                inArgument = true;
            } else if (!QStringView(u"fFuUickdDnNvm").contains(code)) {
                return std::nullopt;
            }
            // Field codes stand for files, URLs and entry facts we never pass.
            continue;
        }
        // Reserved characters outside quotes make the line invalid.
        if (QStringView(u"\"`$\\<>~|&;*?#()'").contains(c))
            return std::nullopt;
        current += c;
        inArgument = true;
    }
    if (quoted)
        return std::nullopt;
    if (inArgument)
        arguments << current;
    // A line of field codes alone arrives here with no arguments, and one that starts with "" has
    // an empty program.
    if (arguments.isEmpty() || arguments.first().isEmpty())
        return std::nullopt;
    return arguments;
}

std::optional<QStringList> execArguments(const QString &path)
{
    const std::optional<QString> exec = value(path, QStringLiteral("Exec"));
    if (!exec)
        return std::nullopt;
    return splitExec(*exec);
}

} // namespace ZidiDesktopEntry
