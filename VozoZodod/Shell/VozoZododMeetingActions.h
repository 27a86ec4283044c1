#pragma once

#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"

#include <optional>

// The shell's reach into meeting recording. The view model's meeting half
// is built on its own; until it provides startMeeting()/stopMeeting() these
// do nothing, and they call it as soon as it exists.
namespace VozoZododMeetingActions {

template <typename ViewModel = VoiceStudioViewModel>
void startMeeting(ViewModel &viewModel, const std::optional<QString> &customTitle)
{
    if constexpr (requires { viewModel.startMeeting(customTitle); })
        viewModel.startMeeting(customTitle);
    else if constexpr (requires { viewModel.startMeeting(customTitle.value_or(QString())); })
        viewModel.startMeeting(customTitle.value_or(QString()));
}

template <typename ViewModel = VoiceStudioViewModel>
void stopMeeting(ViewModel &viewModel)
{
    if constexpr (requires { viewModel.stopMeeting(); })
        viewModel.stopMeeting();
}

// Reads the recording state at the moment of the call.
inline void toggleMeeting(VoiceStudioViewModel &viewModel)
{
    if (viewModel.isMeetingRecording())
        stopMeeting(viewModel);
    else
        startMeeting(viewModel, std::nullopt);
}

} // namespace VozoZododMeetingActions
