#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <utility>
#include <vector>

// Points HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME at a fresh
// temporary folder for the lifetime of the object and restores them after.
// Use one per test function (or per test class in initTestCase).
class ZidiTestEnvironment
{
public:
    ZidiTestEnvironment();
    ~ZidiTestEnvironment();
    ZidiTestEnvironment(const ZidiTestEnvironment &) = delete;
    ZidiTestEnvironment &operator=(const ZidiTestEnvironment &) = delete;

    QString root() const { return m_root.path(); }
    QString dataHome() const { return root() + QStringLiteral("/data"); }
    QString configHome() const { return root() + QStringLiteral("/config"); }

    // Sets an environment variable until this object ends.
    void set(const char *name, const QByteArray &value);
    void unset(const char *name);

private:
    // Remembers the variable's value for the destructor to put back.
    void save(const char *name);

    QTemporaryDir m_root;
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> m_saved;
};

// True when the test harness (scripts/with-test-services.sh) started `service`
// ("x11", "dbus", "secrets", "atspi", "pulse").
bool zidiHasTestService(const char *service);
// True when running under the harness, where a missing service is a failure.
bool zidiUnderTestHarness();

// Skips the test when run alone without the service; fails under the harness.
#define ZIDI_REQUIRE_SERVICE(service)                                                        \
    do {                                                                                     \
        if (!zidiHasTestService(service)) {                                                  \
            if (zidiUnderTestHarness())                                                      \
                QFAIL("test service " service " is not running under the harness");          \
            QSKIP("needs the test service " service " (run through scripts/test.sh)");       \
        }                                                                                    \
    } while (false)
