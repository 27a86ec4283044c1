// Link text from outside (a second instance, the desktop) parsed as a
// command: no crash, and a title only on a meeting start, never blank.
#include "VozoZododCore/Commands/VoiceURLCommand.h"

#include <QUrl>

#include <cstdint>
#include <cstdlib>

namespace {

void check(const std::optional<VoiceURLCommand> &command)
{
    if (command && command->title
        && (command->kind != VoiceURLCommand::Kind::meetingStart || command->title->trimmed().isEmpty()))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString link = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    check(VoiceURLCommand::parse(link));
    check(VoiceURLCommand::parse(QUrl(link)));
    check(VoiceURLCommand::parse(QUrl(link, QUrl::StrictMode)));
    return 0;
}
