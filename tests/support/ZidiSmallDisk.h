#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sched.h>
#include <sys/mount.h>

// A real file system of `bytes` (a tmpfs) that fills up like a full disk.
// It is mounted in a mount namespace of the calling thread's own, so nothing
// outside this test sees it and nothing stays behind if the test dies; open
// files there from the thread that made it. Invalid where this process may
// not mount (not root): the test then skips.
class ZidiSmallDisk
{
public:
    explicit ZidiSmallDisk(qint64 bytes)
    {
        if (!m_dir.isValid() || ::unshare(CLONE_NEWNS) != 0
            || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return;
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
        m_mounted = ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                            options.constData())
            == 0;
    }
    ~ZidiSmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    ZidiSmallDisk(const ZidiSmallDisk &) = delete;
    ZidiSmallDisk &operator=(const ZidiSmallDisk &) = delete;

    bool isValid() const { return m_mounted; }
    // Mounts it again read-only: writes fail with EROFS, even for root.
    bool makeReadOnly()
    {
        return m_mounted
            && ::mount(nullptr, QFile::encodeName(m_dir.path()).constData(), nullptr,
                       MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr)
            == 0;
    }
    // Mounts it writable again, with what it held.
    bool makeWritable()
    {
        return m_mounted
            && ::mount(nullptr, QFile::encodeName(m_dir.path()).constData(), nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV,
                       nullptr)
            == 0;
    }
    // Writes `name` until the disk is full; false when it never filled.
    bool fill(const QString &name = QStringLiteral("filler"))
    {
        QFile file(filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        const QByteArray block(4096, 'f');
        while (file.write(block) == block.size() && file.flush()) {
        }
        return file.error() != QFileDevice::NoError;
    }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};
