#pragma once

#include <array>
#include <span>

namespace bk
{

/** What a host parameter holds, and so how its value reads as text. */
enum class ParameterKind
{
    number,   // continuous and linear from minimum to maximum; text: one decimal place and the unit, "40.0 ms"
    toggle,   // Off or On
    choice    // one of `choices`, by index
};

/** Everything a host learns about one parameter, declared once: the layout
    builds the host parameter from it, the runtime views bind to its ID, and
    the editor, tools and tests read it. Plain data without JUCE, so that code
    which never links the plug-in can read it too. */
struct ParameterSpec
{
    const char* id;
    const char* name;
    ParameterKind kind = ParameterKind::number;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float defaultValue = 0.0f;             // plain value; 0 or 1 for a toggle, the index for a choice
    const char* unit = "";                 // numbers only
    std::span<const char* const> choices {};   // choices only
    bool automatable = true;
};

/** A setting that can be switched off: an on/off switch and an amount. */
struct AmountParameterSpec
{
    const char* group;
    ParameterSpec enabled, amount;
};

/** A value per stereo channel and the link that makes both follow channel 0. */
struct LinkedParameterSpec
{
    const char* group;
    std::array<ParameterSpec, 2> channels;
    ParameterSpec link;
};

/** A time set freely in milliseconds or as a note division of the host tempo. */
struct TimeParameterSpec
{
    const char* group;
    ParameterSpec milliseconds, beat, sync;
};

/** The choice texts of a time's note division, by index (the number states
    and presets store): a dotted note, a triplet and a straight note in each
    row, as a musician names them ("1/8D" is a dotted eighth, 3/16 of a whole
    note), then a whole note and two. */
inline constexpr std::array<const char*, 14> beatDivisionTexts { "1/32D", "1/16T", "1/16",
                                                                 "1/16D", "1/8T",  "1/8",
                                                                 "1/8D",  "1/4T",  "1/4",
                                                                 "1/4D",  "1/2T",  "1/2",
                                                                 "1/1",   "2/1" };

} // namespace bk
