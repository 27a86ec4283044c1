/*
 * Cuts a captured buffer into pieces and takes each through conversion, level measurement, mixing,
 * the callbacks and the writer, reusing two buffers sized in the constructor. The mixer changes
 * the converted samples in place, so the callbacks and the recording get the same mixed audio.
 * Pieces go in order, because the mixer's clock advances with each.
 */
#include "VozoZododCore/Audio/AudioTapProcessor.h"

#include "VozoZododCore/Audio/AudioWavWriter.h"
#include "VozoZododCore/Audio/MeetingAudioMixer.h"
#include "VozoZododCore/Audio/VoiceActivityDetector.h"

#include <algorithm>

AudioTapProcessor::AudioTapProcessor(double inputSampleRate, int inputChannels, MeetingAudioMixer &mixer,
                                     AudioWavWriter &writer, SpeechBufferCallback onSpeechBuffer,
                                     AudioSamplesCallback onAudioSamples)
    : m_converter(inputSampleRate, inputChannels, maximumChunkFrames)
    , m_mixer(mixer)
    , m_writer(writer)
    , m_onSpeechBuffer(std::move(onSpeechBuffer))
    , m_onAudioSamples(std::move(onAudioSamples))
{
    const std::size_t capacity = AudioFormatConverter::outputCapacity(inputSampleRate, maximumChunkFrames);
    m_output.resize(capacity);
    m_remote.resize(capacity);
}

void AudioTapProcessor::process(const float *interleaved, std::size_t frames)
{
    if (!m_converter.isValid())
        return;
    const double rate = m_converter.inputSampleRate();
    const auto channels = std::size_t(m_converter.inputChannels());
    // A delivery of 10000 frames goes through as 4096, 4096 and 1808.
    while (frames > 0) {
        const std::size_t piece = std::min(frames, maximumChunkFrames);
        const std::size_t capacity = AudioFormatConverter::outputCapacity(rate, piece);
        const std::size_t n = m_converter.convert(interleaved, piece, std::span<float>(m_output.data(), capacity));
        // A hole stays null for its remaining pieces; moving the pointer would turn it into an
        // invalid address.
        if (interleaved)
            interleaved += piece * channels;
        frames -= piece;
        // Nothing came out (the filter is still filling): no callback, no write.
        if (n == 0)
            continue;

        const std::span<float> samples(m_output.data(), n);
        // Measured before mixing, while the samples are still the microphone's alone; later the
        // far side would raise the level.
        const float micDb = VoiceActivityDetector::loudnessDb(samples);
        m_mixer.mixIntoMicrophone(samples, micDb, m_remote);
        if (m_onSpeechBuffer)
            m_onSpeechBuffer(samples);
        if (m_onAudioSamples)
            m_onAudioSamples(samples, double(n) / AudioFormatConverter::targetSampleRate);
        m_writer.append(samples);
        m_produced.fetch_add(n, std::memory_order_relaxed);
    }
}
