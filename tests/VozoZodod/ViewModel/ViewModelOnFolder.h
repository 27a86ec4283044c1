#pragma once

// A view model made as the app makes it at launch, over a folder of the
// test's own (storage under "store", the log) and a fake clock: for tests
// about what making it, or reading through it, waits on.

#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"

#include "RedaZav/Logging/ZidiAppLogger.h"
#include "VozoZododCore/Storage/VoiceStorageService.h"

#include "tests/support/ZidiFakeClock.h"

#include <QTemporaryDir>

#include <memory>

struct ViewModelOnFolder
{
    QString store() const { return folder.filePath(QStringLiteral("store")); }

    std::unique_ptr<VoiceStudioViewModel> make()
    {
        VoiceStudioServices services;
        services.storage = std::make_unique<VoiceStorageService>(store());
        services.logger = &logger;
        services.clock = &clock;
        return std::make_unique<VoiceStudioViewModel>(std::move(services));
    }

    QTemporaryDir folder;
    ZidiAppLogger logger{QStringLiteral("VozoZodod"), folder.filePath(QStringLiteral("logs"))};
    ZidiFakeClock clock;
};
