/*
 * Bundles pointers to the two shared stores, so every copy reaches the same objects.
 */
#include "VozoZodod/Views/StudioStores.h"

#include "RedaZav/AIModelCatalog/ZidiAIModelCatalogStore.h"
#include "RedaZav/CreditsAccount/ZidiCreditsAccountStore.h"

StudioStores StudioStores::shared()
{
    return {ZidiCreditsAccountStore::shared(), &ZidiAIModelCatalogStore::shared()};
}
