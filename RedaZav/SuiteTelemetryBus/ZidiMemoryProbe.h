#pragma once

#include <QString>
#include <QStringList>

// The suite's own measurement of memory, used when the memory app publishes
// no fresh status. Reads the kernel's files afresh on every call and writes
// nothing; never fails (missing or garbled figures read as 0). The roots are
// injectable so that fixture folders can stand in for the system's.
// Safe from any thread.
class ZidiMemoryProbe
{
public:
    struct Roots
    {
        QString proc = QStringLiteral("/proc");
        QString sys = QStringLiteral("/sys");
        // Where the memory app's pool images are mounted, by image name.
        QString volumes = QStringLiteral("/Volumes");
    };

    struct KernelMemory
    {
        qint64 physicalTotal = 0;
        // Total minus available, at most the total.
        qint64 physicalUsed = 0;
        // Held by zswap.
        qint64 compressed = 0;
        qint64 swapTotal = 0;
        qint64 swapUsed = 0;
        // Only when there is swap and every area lies on a dm-crypt device;
        // a failed read never claims it.
        bool swapEncrypted = false;
        // "normal", "warning" (some avg10 >= 10) or "critical" (full avg10 >= 10).
        QString pressureLevel = QStringLiteral("normal");
    };

    struct SparseDisks
    {
        qint64 count = 0;
        qint64 totalCapacityBytes = 0;
        qint64 usedBytes = 0;
        QStringList names;
    };

    ZidiMemoryProbe() = default;
    explicit ZidiMemoryProbe(Roots roots) : m_roots(std::move(roots)) {}

    KernelMemory readKernelMemoryAndSwap() const;
    // The memory app's mounted pool images: "*.sparsebundle" in its default
    // pool folder ($XDG_CACHE_HOME/ZidiRAM/Pools), then in the folder named
    // by "customPoolDirectory" of $XDG_DATA_HOME/ZidiRAM/config.json, each
    // counted when a volume of its name is mounted under the volumes root.
    SparseDisks detectMountedZidiRAMSparseDisks() const;

private:
    Roots m_roots;
};
