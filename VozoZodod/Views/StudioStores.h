#pragma once

class ZidiAIModelCatalogStore;
class ZidiCreditsAccountStore;

// The observable stores the Studio's views show beside the view model: the
// credits account (header pill, AI settings card) and the AI model catalog
// (AI settings card). Not owned; they must outlive the views. The app hands
// down the process-wide ones; tests hand stores over local servers, so a view
// shown in a test never reaches the real account or catalog servers.
struct StudioStores
{
    ZidiCreditsAccountStore *credits = nullptr;
    ZidiAIModelCatalogStore *catalog = nullptr;

    // The process-wide stores, made on first use (GUI thread).
    static StudioStores shared();
};
