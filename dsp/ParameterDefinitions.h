#pragma once

#include "core/ParameterSpec.h"

/** Saturation styles of the tape stage; the number is the choice index. */
enum class TapeStyle { A = 0, B = 1, C = 2, D = 3 };

/** How many times the tape stages' curves run per sample; the number is the choice index. */
enum class TapeOversampling { off = 0, twoTimes = 1, fourTimes = 2 };

/** The definition of every Vendrel host parameter. Each ID, name, range,
    default and unit is written here and nowhere else; IDs, names and ranges
    are what saved states, presets and hosts' automation refer to. */
namespace params
{

using bk::ParameterKind;
using bk::ParameterSpec;

inline constexpr std::array<const char*, 4> tapeStyleChoices { "A", "B", "C", "D" };
inline constexpr std::array<const char*, 3> tapeOversamplingChoices { "Off", "2x", "4x" };

// The tape stage's plain parameters show their ID as display name.
inline constexpr ParameterSpec tapeDrive { .id = "TapeDrive", .name = "TapeDrive", .minimum = 0.0f, .maximum = 100.0f, .defaultValue = 10.0f, .unit = "%" };
inline constexpr ParameterSpec tapeWarble { .id = "TapeWarble", .name = "TapeWarble", .minimum = 0.0f, .maximum = 100.0f, .defaultValue = 1.0f, .unit = "%" };
inline constexpr ParameterSpec tapeSmear { .id = "TapeSmear", .name = "TapeSmear", .minimum = 0.0f, .maximum = 100.0f, .defaultValue = 5.0f, .unit = "%" };
inline constexpr ParameterSpec tapeFuzz { .id = "TapeFuzz", .name = "TapeFuzz", .minimum = -80.0f, .maximum = -12.0f, .defaultValue = -60.0f, .unit = "dB" };
inline constexpr ParameterSpec tapeFuzzSmooth { .id = "TapeFuzzSmooth", .name = "TapeFuzzSmooth", .kind = ParameterKind::toggle, .defaultValue = 1.0f };
inline constexpr ParameterSpec tapeStyle { .id = "TapeStyle", .name = "TapeStyle", .kind = ParameterKind::choice,
                                           .defaultValue = (float) TapeStyle::A, .choices = tapeStyleChoices };
inline constexpr ParameterSpec tapeSpeed0 { .id = "TapeSpeed0", .name = "TapeSpeed 0", .minimum = 0.0f, .maximum = 100.0f, .defaultValue = 30.0f, .unit = "%" };
inline constexpr ParameterSpec tapeSpeed1 { .id = "TapeSpeed1", .name = "TapeSpeed 1", .minimum = 0.0f, .maximum = 100.0f, .defaultValue = 30.0f, .unit = "%" };
inline constexpr ParameterSpec tapeSpeedLink { .id = "TapeSpeedLink", .name = "TapeSpeed Link", .kind = ParameterKind::toggle, .defaultValue = 1.0f };

inline constexpr ParameterSpec delayMixEnabled { .id = "DelayMixEnabled", .name = "DelayMix Enabled", .kind = ParameterKind::toggle, .defaultValue = 1.0f };
inline constexpr ParameterSpec delayMixAmount { .id = "DelayMixAmount", .name = "DelayMix Amount", .minimum = 0.0f, .maximum = 100.0f, .defaultValue = 50.0f, .unit = "%" };
inline constexpr ParameterSpec delayTimeMs { .id = "DelayTimeMs", .name = "DelayTime Milliseconds", .minimum = 0.0f, .maximum = 1000.0f, .defaultValue = 40.0f, .unit = "ms" };
inline constexpr ParameterSpec delayTimeBt { .id = "DelayTimeBt", .name = "DelayTime Beats", .kind = ParameterKind::choice,
                                             .defaultValue = 8.0f, .choices = bk::beatDivisionTexts };   // 1/4
inline constexpr ParameterSpec delayTimeSync { .id = "DelayTimeSync", .name = "DelayTime Sync", .kind = ParameterKind::toggle, .defaultValue = 0.0f };
inline constexpr ParameterSpec delayFeedback { .id = "DelayFeedback", .name = "Delay Feedback", .minimum = 0.0f, .maximum = 100.0f, .defaultValue = 10.0f, .unit = "%" };

// A quality setting, not part of the sound: hosts do not automate it.
inline constexpr ParameterSpec tapeOversampling { .id = "TapeOversampling", .name = "Oversampling", .kind = ParameterKind::choice,
                                                  .defaultValue = (float) TapeOversampling::off, .choices = tapeOversamplingChoices,
                                                  .automatable = false };

inline constexpr bk::LinkedParameterSpec tapeSpeed { .group = "TapeSpeed", .channels = { tapeSpeed0, tapeSpeed1 }, .link = tapeSpeedLink };
inline constexpr bk::AmountParameterSpec delayMix { .group = "DelayMix", .enabled = delayMixEnabled, .amount = delayMixAmount };
inline constexpr bk::TimeParameterSpec delayTime { .group = "DelayTime", .milliseconds = delayTimeMs, .beat = delayTimeBt, .sync = delayTimeSync };

/** The tape stages' automatable parameters, in host order. */
inline constexpr std::array<const ParameterSpec*, 9> tape { &tapeDrive, &tapeWarble, &tapeSmear, &tapeFuzz, &tapeFuzzSmooth, &tapeStyle,
                                                            &tapeSpeed0, &tapeSpeed1, &tapeSpeedLink };

/** The delay's parameters, in host order. */
inline constexpr std::array<const ParameterSpec*, 6> delay { &delayMixEnabled, &delayMixAmount, &delayTimeMs, &delayTimeBt, &delayTimeSync,
                                                             &delayFeedback };

/** Every parameter in host order: the tape's, the delay's, then oversampling
    last, so that the indices of the others stay where they were before it. */
inline constexpr std::array<const ParameterSpec*, 16> all { &tapeDrive, &tapeWarble, &tapeSmear, &tapeFuzz, &tapeFuzzSmooth, &tapeStyle,
                                                            &tapeSpeed0, &tapeSpeed1, &tapeSpeedLink,
                                                            &delayMixEnabled, &delayMixAmount, &delayTimeMs, &delayTimeBt, &delayTimeSync,
                                                            &delayFeedback, &tapeOversampling };

} // namespace params
