#pragma once

// What the Studio view tests share: a real view model over real storage in a
// temporary XDG tree with the fake clock, the credits and catalog stores over
// local servers, a counter of settings.json writes, and a way to answer the
// confirmation a view opens.

#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"
#include "VozoZodod/Views/StudioStores.h"
#include "VozoZododCore/Storage/VoiceStorageService.h"
#include "RedaZav/Logging/ZidiAppLogger.h"

#include "tests/RedaZav/AIModelCatalog/ZidiAICatalogFixtures.h"
#include "tests/support/ZidiFakeClock.h"
#include "tests/support/ZidiLocalAIStores.h"
#include "tests/support/ZidiTestEnvironment.h"
#include "tests/support/ZidiTestFiles.h"

#include <QAbstractButton>
#include <QDir>
#include <QMessageBox>
#include <QTest>
#include <QWidget>

#include <memory>

#include <sys/inotify.h>
#include <unistd.h>

namespace StudioViewTest {

// One test's world: environment, logger, storage folder and the view model.
class Fixture
{
public:
    Fixture()
        : m_logger(std::make_unique<ZidiAppLogger>(QStringLiteral("VozoZodod"),
                                                   m_environment.root() + QStringLiteral("/logs")))
    {
        QDir().mkpath(storeFolder());
    }
    ~Fixture()
    {
        m_model.reset();
        m_aiStores.reset();
        m_logger.reset();
    }

    ZidiTestEnvironment &environment() { return m_environment; }
    QString storeFolder() const { return m_environment.root() + QStringLiteral("/store"); }
    VoiceStorageService storage() const { return VoiceStorageService(storeFolder()); }
    ZidiFakeClock &clock() { return m_clock; }
    // The recogniser each capture gets; set before the first model() call.
    void setLiveSessionFactory(LiveSpeechSessionFactory factory) { m_makeLiveSession = std::move(factory); }

    VoiceStudioViewModel &model()
    {
        if (!m_model) {
            VoiceStudioServices services;
            services.storage = std::make_unique<VoiceStorageService>(storeFolder());
            services.logger = m_logger.get();
            services.clock = &m_clock;
            services.makeLiveSession = m_makeLiveSession;
            m_model = std::make_unique<VoiceStudioViewModel>(std::move(services));
        }
        return *m_model;
    }

    // The stores the views show, loaded on first use: signed out, the worked
    // example catalog (one local model), Ollama reporting "llama3.2" installed.
    ZidiLocalAIStores &aiStores()
    {
        if (!m_aiStores) {
            m_aiStores = std::make_unique<ZidiLocalAIStores>(m_environment.root() + QStringLiteral("/ai"),
                                                             ZidiAICatalogFixtures::workedExample());
            m_aiStores->ollamaModels = R"({"models":[{"name":"llama3.2","size":2019393189}]})";
            if (!m_aiStores->listening() || !m_aiStores->load())
                qWarning("the local credits and catalog servers did not start");
        }
        return *m_aiStores;
    }
    StudioStores stores() { return {aiStores().creditsStore.get(), aiStores().catalogStore.get()}; }

private:
    ZidiTestEnvironment m_environment;
    std::unique_ptr<ZidiAppLogger> m_logger;
    std::unique_ptr<ZidiLocalAIStores> m_aiStores;
    ZidiFakeClock m_clock;
    LiveSpeechSessionFactory m_makeLiveSession;
    std::unique_ptr<VoiceStudioViewModel> m_model;
};

// Counts the times settings.json was replaced in a folder since the counter
// was made (each save renames a fresh file into place). The kernel queues the
// events as the rename happens, so a count right after an action is complete.
class SettingsWriteCounter
{
public:
    explicit SettingsWriteCounter(const QString &folder) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~SettingsWriteCounter()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SettingsWriteCounter(const SettingsWriteCounter &) = delete;
    SettingsWriteCounter &operator=(const SettingsWriteCounter &) = delete;

    bool isValid() const { return m_fd >= 0; }

    // Writes seen since the last call.
    int take()
    {
        int writes = 0;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
            if (length <= 0)
                break;
            for (ssize_t offset = 0; offset < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
                const bool settings = event->len > 0 && qstrcmp(event->name, "settings.json") == 0;
                // A rename into place, or a file written where it stands.
                if (settings && (event->mask & (IN_MOVED_TO | IN_CLOSE_WRITE)))
                    ++writes;
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return writes;
    }

private:
    int m_fd;
};

// The view's child of that object name (a warning names a missing one).
template <typename T>
T *child(QWidget *view, const char *name)
{
    T *found = view->findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qWarning("no child named %s", name);
    return found;
}

// The confirmation box a view opened (it opens without waiting), or null.
inline QMessageBox *openConfirmation(QWidget *view)
{
    const QList<QMessageBox *> boxes = view->findChildren<QMessageBox *>();
    for (QMessageBox *box : boxes) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

// Presses the button of `box` whose text is `text`.
inline bool press(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == text) {
            button->click();
            return true;
        }
    }
    return false;
}

} // namespace StudioViewTest

// A Fixture whose history comes from tests/VozoZodod/Views/fixtures/history.json
// (markup in texts and names, an empty and an absent application name).
class StudioViewFixture
{
public:
    enum class History { empty, fixture };

    explicit StudioViewFixture(History history = History::fixture)
    {
        if (history == History::fixture)
            zidiWriteFile(m_base.storeFolder() + QStringLiteral("/history.json"),
                          zidiReadFile(qEnvironmentVariable("VOZOZODOD_SOURCE_DIR")
                                       + QStringLiteral("/tests/VozoZodod/Views/fixtures/history.json")));
        model = &m_base.model();
    }

    QString storeFolder() const { return m_base.storeFolder(); }
    StudioStores stores() { return m_base.stores(); }
    QString settingsFile() const { return storeFolder() + QStringLiteral("/settings.json"); }
    ZidiFakeClock &clock() { return m_base.clock(); }

    VoiceStudioViewModel *model = nullptr;

private:
    StudioViewTest::Fixture m_base;
};

// Buttons a keyboard or screen-reader user can reach that say nothing: no
// text and no accessible name.
inline QStringList unnamedFocusableButtons(const QWidget *root)
{
    QStringList unnamed;
    for (const QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        if (button->focusPolicy() == Qt::NoFocus || !button->isVisibleTo(root))
            continue;
        if (button->text().trimmed().isEmpty() && button->accessibleName().trimmed().isEmpty())
            unnamed << QString::fromLatin1(button->metaObject()->className()) + QLatin1Char(' ')
                           + button->objectName() + QStringLiteral(" in ")
                           + QString::fromLatin1(button->parentWidget()->metaObject()->className());
    }
    return unnamed;
}
