#pragma once

#include "VozoZododCore/Audio/AudioFormatConverter.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

class AudioWavWriter;
class MeetingAudioMixer;

// The road of one microphone buffer: conversion to 16 kHz mono, loudness,
// mixing with the queued system audio, the speech callback, the samples
// callback, hand-over to the WAV writer.
//
// Made on the owner's thread for one capture; process() then runs on the
// audio thread only. After construction nothing is allocated per buffer:
// larger deliveries are taken in pieces of maximumChunkFrames.
class AudioTapProcessor
{
public:
    using SpeechBufferCallback = std::function<void(std::span<const float> samples)>;
    using AudioSamplesCallback = std::function<void(std::span<const float> samples, double durationSeconds)>;

    static constexpr std::size_t maximumChunkFrames = 4096;

    AudioTapProcessor(double inputSampleRate, int inputChannels, MeetingAudioMixer &mixer, AudioWavWriter &writer,
                      SpeechBufferCallback onSpeechBuffer, AudioSamplesCallback onAudioSamples);

    // False when the input format cannot be converted.
    bool isValid() const { return m_converter.isValid(); }

    // `interleaved` null is a hole: `frames` of silence.
    void process(const float *interleaved, std::size_t frames);

    // 16 kHz samples handed on so far; any thread may ask.
    std::uint64_t producedSamples() const { return m_produced.load(std::memory_order_relaxed); }

private:
    AudioFormatConverter m_converter;
    MeetingAudioMixer &m_mixer;
    AudioWavWriter &m_writer;
    SpeechBufferCallback m_onSpeechBuffer;
    AudioSamplesCallback m_onAudioSamples;
    std::vector<float> m_output; // converted (then mixed) samples of one piece
    std::vector<float> m_remote; // system audio taken for them
    std::atomic<std::uint64_t> m_produced{0};
};
