#pragma once

#include <QString>

#include <optional>

// How much memory this machine has installed, for rating whether a local
// model fits. The kernel's MemTotal leaves out what firmware and the kernel
// keep (23.5 of 24 GiB on one machine), which would make a model needing
// exactly the installed memory read as too big; so the online memory blocks
// are counted first, as lsmem does.
namespace ZidiHostMemory {

// Online blocks under `memoryDirectory` times its block_size_bytes, else
// MemTotal of `meminfoPath`; nothing when neither can be read.
std::optional<quint64> installedBytes(const QString &memoryDirectory = QStringLiteral("/sys/devices/system/memory"),
                                      const QString &meminfoPath = QStringLiteral("/proc/meminfo"));
// installedBytes() / 2^30, read once per process; 0 when unknown. Any thread.
double installedGiB();

} // namespace ZidiHostMemory
