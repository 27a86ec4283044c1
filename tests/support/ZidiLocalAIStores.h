#pragma once

#include "RedaZav/AIModelCatalog/ZidiAIModelCatalogStore.h"
#include "RedaZav/AIModelCatalog/ZidiAIModelRegistry.h"
#include "RedaZav/CreditsAccount/ZidiCreditsAccountManager.h"
#include "RedaZav/CreditsAccount/ZidiCreditsAccountStore.h"

#include "tests/support/ZidiLocalHttpServer.h"

#include <QTest>

#include <memory>

// The credits and catalog stores an app view shows, over local servers only:
// the account server (signed out: no token file in `folder`), the catalog
// server answering `catalogBody`, and the Ollama and LM Studio discovery
// servers (Ollama lists `ollamaModels`). The registry caches under `folder`
// and has no shipped catalog. Changes no environment variable, so it sits
// beside a test's own temporary tree. Check listening() before use.
class ZidiLocalAIStores
{
public:
    ZidiLocalAIStores(const QString &folder, QByteArray catalog)
        : catalogBody(std::move(catalog))
    {
        m_listening = accountServer.listen() && catalogServer.listen() && ollama.listen() && lmStudio.listen();
        accountServer.setHandler([](const ZidiHttpRequest &) { return ZidiHttpResponse::json(401, "{}"); });
        catalogServer.setHandler([this](const ZidiHttpRequest &) { return ZidiHttpResponse::json(200, this->catalogBody); });
        ollama.setHandler([this](const ZidiHttpRequest &) { return ZidiHttpResponse::json(200, ollamaModels); });
        lmStudio.setHandler([](const ZidiHttpRequest &) { return ZidiHttpResponse::json(200, R"({"data":[]})"); });
        manager = std::make_unique<ZidiCreditsAccountManager>(folder + QStringLiteral("/account"), std::nullopt,
                                                              accountServer.url().toString());
        ZidiAIModelRegistry::Options options;
        options.cacheDirectory = folder + QStringLiteral("/ai-catalog");
        options.remoteURLOverride = catalogServer.url(QStringLiteral("/api/v1/ai/models.json")).toString();
        options.bundledResourcePath = folder + QStringLiteral("/no-shipped-catalog.json");
        registry = std::make_unique<ZidiAIModelRegistry>(options);
        catalogStore = std::make_unique<ZidiAIModelCatalogStore>(*registry, ollama.url().toString(),
                                                                 lmStudio.url(QStringLiteral("/v1")).toString(),
                                                                 ZidiAIDiscoveryTimeouts{2000, 5000},
                                                                 options.bundledResourcePath);
        creditsStore = std::make_unique<ZidiCreditsAccountStore>(manager.get());
        creditsStore->setURLOpener([](const QUrl &) {});
    }

    bool listening() const { return m_listening; }

    // Fetches the catalog and discovers local models, as a first showing
    // would; true once that has finished.
    bool load()
    {
        bool done = false;
        catalogStore->refresh(true, true, [&done] { done = true; });
        return QTest::qWaitFor([&done] { return done; }, 10000);
    }

    QByteArray catalogBody;
    QByteArray ollamaModels = R"({"models":[]})";
    ZidiLocalHttpServer accountServer;
    ZidiLocalHttpServer catalogServer;
    ZidiLocalHttpServer ollama;
    ZidiLocalHttpServer lmStudio;
    std::unique_ptr<ZidiCreditsAccountManager> manager;
    std::unique_ptr<ZidiAIModelRegistry> registry;
    std::unique_ptr<ZidiAIModelCatalogStore> catalogStore;
    std::unique_ptr<ZidiCreditsAccountStore> creditsStore;

private:
    bool m_listening = false;
};
