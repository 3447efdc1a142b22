#pragma once

#include "core/ParameterSpec.h"

#include <algorithm>
#include <array>
#include <string_view>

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

inline constexpr bk::LinkedParameterSpec tapeSpeed { .group = "TapeSpeed", .channels = { tapeSpeed0, tapeSpeed1 }, .link = tapeSpeedLink };
inline constexpr bk::AmountParameterSpec delayMix { .group = "DelayMix", .enabled = delayMixEnabled, .amount = delayMixAmount };
inline constexpr bk::TimeParameterSpec delayTime { .group = "DelayTime", .milliseconds = delayTimeMs, .beat = delayTimeBt, .sync = delayTimeSync };

/** The tape stages' automatable parameters, in host order. */
inline constexpr std::array tape { &tapeDrive, &tapeWarble, &tapeSmear, &tapeFuzz, &tapeFuzzSmooth, &tapeStyle,
                                   &tapeSpeed0, &tapeSpeed1, &tapeSpeedLink };

/** The delay's parameters, in host order. */
inline constexpr std::array delay { &delayMixEnabled, &delayMixAmount, &delayTimeMs, &delayTimeBt, &delayTimeSync,
                                    &delayFeedback };

// A quality setting, not part of the sound: hosts do not automate it.
inline constexpr ParameterSpec tapeOversampling { .id = "TapeOversampling", .name = "Oversampling", .kind = ParameterKind::choice,
                                                  .defaultValue = (float) TapeOversampling::off, .choices = tapeOversamplingChoices,
                                                  .automatable = false };

/** Parameters added after the first release, in the order they were added:
    they come after all the others, so that earlier host indices stay. A new
    one is defined above and listed here. */
inline constexpr std::array added { &tapeOversampling };

/** The lists joined, in order. */
template <std::size_t... sizes>
constexpr auto join (const std::array<const ParameterSpec*, sizes>&... lists)
{
    std::array<const ParameterSpec*, (sizes + ...)> joined {};
    auto next = joined.begin();
    ((next = std::copy (lists.begin(), lists.end(), next)), ...);
    return joined;
}

/** Every parameter in host order: the tape's, the delay's, then the added ones. */
inline constexpr auto all = join (tape, delay, added);

/** Whether no two entries of `list` are one parameter or share an ID. */
template <std::size_t size>
constexpr bool isEachListedOnce (const std::array<const ParameterSpec*, size>& list)
{
    for (std::size_t i = 0; i < size; ++i)
        for (std::size_t j = i + 1; j < size; ++j)
            if (list[i] == list[j] || std::string_view (list[i]->id) == std::string_view (list[j]->id))
                return false;

    return true;
}

static_assert (isEachListedOnce (all), "a parameter is listed twice, or two share an ID");

/** Whether `spec` is one of `list`. */
template <std::size_t size>
constexpr bool contains (const std::array<const ParameterSpec*, size>& list, const ParameterSpec& spec)
{
    return std::find (list.begin(), list.end(), &spec) != list.end();
}

} // namespace params
