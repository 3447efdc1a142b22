#pragma once

#include "core/ParameterGroup.h"

#include <array>

namespace bk
{

/** A time set freely in milliseconds or as a note division of the host tempo. */
struct TimeParameter : ParameterGroup
{
    /** Note divisions; the number is the index of the choice parameter. */
    enum class Beat
    {
        ThirtySecondDotted, SixteenthTriplet, Sixteenth,
        SixteenthDotted, EighthTriplet, Eighth,
        EighthDotted, QuarterTriplet, Quarter,
        QuarterDotted, HalfTriplet, Half,
        Whole, DoubleWhole
    };

    static constexpr int numBeats = 14;
    static_assert (numBeats == (int) beatDivisionTexts.size());

    /** The division texts, in index order. */
    static const juce::StringArray& getBeatNames();

    /** The division lengths in whole notes, in index order. */
    static const std::array<float, numBeats>& getBeatLengths();

    /** Length in milliseconds of one division at `bpm` beats per minute. */
    static float beatToMilliseconds (int beatIndex, float bpm) noexcept;

    /** The division index selected by a normalised choice value. */
    static int beatIndexFromNormalised (float normalised) noexcept;

    TimeParameter (AudioProcessorStateHolder& holder, const TimeParameterSpec& spec);

    /** The current time in milliseconds: free time, or the selected division at
        `bpm` while synced. Read after update(). */
    float getMilliseconds (float bpm) const noexcept;

    Parameter<float> milliseconds;
    Parameter<Beat> beat;
    Parameter<bool> sync;

    // The two views the editor's tempo-synced slider binds to.
    AudioParameter* const millisecondsParameter;
    AudioParameter* const beatParameter;
};

} // namespace bk
