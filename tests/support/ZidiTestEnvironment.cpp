/*
 * Points HOME and the XDG directories into the test's own tree until destruction. Every change
 * first records the previous value, and the destructor undoes the records. Two free functions read
 * the harness's services from one variable.
 */
#include "ZidiTestEnvironment.h"

#include <QDir>

ZidiTestEnvironment::ZidiTestEnvironment()
{
    QDir().mkpath(dataHome());
    QDir().mkpath(configHome());
    QDir().mkpath(root() + QStringLiteral("/cache"));
    set("HOME", QFile::encodeName(root()));
    set("XDG_DATA_HOME", QFile::encodeName(dataHome()));
    set("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
    set("XDG_CACHE_HOME", QFile::encodeName(root() + QStringLiteral("/cache")));
    set("XDG_STATE_HOME", QFile::encodeName(root() + QStringLiteral("/state")));
}

ZidiTestEnvironment::~ZidiTestEnvironment()
{
    // Newest first: after A, B, C the records hold A then B, so the undoing ends at A.
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
        if (it->second)
            qputenv(it->first.constData(), *it->second);
        else
            qunsetenv(it->first.constData());
    }
}

void ZidiTestEnvironment::set(const char *name, const QByteArray &value)
{
    save(name);
    qputenv(name, value);
}

void ZidiTestEnvironment::unset(const char *name)
{
    save(name);
    qunsetenv(name);
}

void ZidiTestEnvironment::save(const char *name)
{
    // An unset variable is recorded as no value, distinct from an empty one.
    m_saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
}

bool zidiHasTestService(const char *service)
{
    const QStringList running = qEnvironmentVariable("VOZOZODOD_SERVICES").split(u',', Qt::SkipEmptyParts);
    return running.contains(QLatin1String(service));
}

bool zidiUnderTestHarness()
{
    // Set but empty still counts: a harness without services.
    return qEnvironmentVariableIsSet("VOZOZODOD_SERVICES");
}
