#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace bk
{

/** The longest number text read from a state or preset; the plug-in writes
    at most about 22 characters. */
inline constexpr int maximumNumberCharacters = 64;

/** The value of `text` when it is one plain decimal number: surrounding
    spaces, a sign, digits with at most one decimal point, and an exponent of
    at most three digits; at most maximumNumberCharacters in all. Anything
    else (words, hexadecimal, "nan", "inf", empty text, exponents such as
    "5e4294967297", values too large or too small for a double) gives
    nothing.

    JUCE's own reader accumulates the exponent in an int, so a long exponent
    wraps (it read "5e4294967297" as 50) or overflows; every text this
    accepts is one that JUCE reads safely too. */
std::optional<double> parseDecimalNumber (const juce::String& text);

/** A var as a number: a finite int, double or bool as it is, a string
    through parseDecimalNumber; nothing for anything else. */
std::optional<double> numberFrom (const juce::var& value);

/** A saved switch: a bool, a number (not zero is on) or the text "true" /
    "false"; `missing` when the var is void, off for anything else. JUCE's
    own conversion reads text through an int that overflows. */
bool switchFrom (const juce::var& value, bool missing);

} // namespace bk
