/*
 * Works out the installed memory from small kernel text files. The count of online memory blocks
 * is tried first, and the MemTotal line is the fallback when that gives nothing. Each step reports
 * failure as an empty value, which turns into 0 only in the GiB figure.
 */
#include "ZidiHostMemory.h"

#include <QDir>
#include <QFile>

namespace {

// Small kernel files only; a few lines at most.
QByteArray readSmall(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(64 * 1024);
}

std::optional<quint64> onlineBlockBytes(const QString &memoryDirectory)
{
    bool ok = false;
    // The kernel writes this size in hexadecimal without a prefix: "8000000" is 134217728 bytes,
    // or 128 MiB.
    const quint64 blockSize = readSmall(memoryDirectory + QStringLiteral("/block_size_bytes")).trimmed().toULongLong(&ok, 16);
    if (!ok || blockSize == 0)
        return std::nullopt;
    const QStringList blocks = QDir(memoryDirectory).entryList({QStringLiteral("memory*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    quint64 online = 0;
    for (const QString &block : blocks) {
        // The state file ends in a newline, so the text is trimmed before the comparison.
        if (readSmall(memoryDirectory + u'/' + block + QStringLiteral("/state")).trimmed() == "online")
            ++online;
    }
    if (online == 0)
        return std::nullopt;
    // For example, 192 online blocks of 128 MiB make 24 GiB.
    return online * blockSize;
}

std::optional<quint64> memTotalBytes(const QString &meminfoPath)
{
    for (const QByteArray &line : readSmall(meminfoPath).split('\n')) {
        if (!line.startsWith("MemTotal:"))
            continue;
        // sizeof counts the closing NUL, hence the minus one: 10 - 1 skips the nine characters of
        // "MemTotal:".
        const QList<QByteArray> parts = line.mid(int(sizeof("MemTotal:")) - 1).simplified().split(' ');
        bool ok = false;
        const quint64 kibibytes = parts.value(0).toULongLong(&ok);
        if (ok && kibibytes > 0 && parts.value(1) == "kB")
            return kibibytes * 1024;
    }
    return std::nullopt;
}

} // namespace

namespace ZidiHostMemory {

std::optional<quint64> installedBytes(const QString &memoryDirectory, const QString &meminfoPath)
{
    if (std::optional<quint64> blocks = onlineBlockBytes(memoryDirectory))
        return blocks;
    return memTotalBytes(meminfoPath);
}

double installedGiB()
{
    // Installed memory doesn't change while we run, and counting the blocks
    // reads a file per block (hundreds on a large machine): once per process.
    static const double gibibytes = double(installedBytes().value_or(0)) / double(quint64(1) << 30);
    return gibibytes;
}

} // namespace ZidiHostMemory
