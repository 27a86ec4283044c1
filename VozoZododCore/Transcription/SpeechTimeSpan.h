#pragma once

// Where a stretch of speech lies in the audio a recogniser was given, in
// seconds from its first sample.
struct SpeechTimeSpan
{
    double startSeconds = 0.0;
    double endSeconds = 0.0;
};
