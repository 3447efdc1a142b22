#include "core/DecimalNumber.h"

#include <charconv>
#include <cmath>

namespace bk
{

std::optional<double> parseDecimalNumber (const juce::String& text)
{
    // Works on the string's own UTF-8 bytes and a small buffer: painters read
    // saved numbers, and this allocates nothing.
    const auto* begin = text.toRawUTF8();
    const auto* end = begin + text.getNumBytesAsUTF8();
    const auto isSpace = [] (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };

    while (begin < end && isSpace (*begin))
        ++begin;

    while (end > begin && isSpace (end[-1]))
        --end;

    const auto length = (size_t) (end - begin);

    if (length == 0 || length > (size_t) maximumNumberCharacters)
        return std::nullopt;

    size_t pos = 0;
    const auto isDigit = [&] (size_t at) { return at < length && begin[at] >= '0' && begin[at] <= '9'; };

    if (begin[pos] == '+' || begin[pos] == '-')
        ++pos;

    size_t digits = 0;

    while (isDigit (pos)) { ++pos; ++digits; }

    if (pos < length && begin[pos] == '.')
    {
        ++pos;

        while (isDigit (pos)) { ++pos; ++digits; }
    }

    if (digits == 0)
        return std::nullopt;

    if (pos < length && (begin[pos] == 'e' || begin[pos] == 'E'))
    {
        ++pos;

        if (pos < length && (begin[pos] == '+' || begin[pos] == '-'))
            ++pos;

        size_t exponentDigits = 0;

        while (isDigit (pos)) { ++pos; ++exponentDigits; }

        if (exponentDigits == 0 || exponentDigits > 3)
            return std::nullopt;
    }

    if (pos != length)
        return std::nullopt;

    // Locale-independent and correctly rounded; out of range is an error.
    // from_chars takes no leading '+'.
    const auto* first = begin[0] == '+' ? begin + 1 : begin;
    double value = 0.0;
    const auto [stop, error] = std::from_chars (first, end, value, std::chars_format::general);

    if (error != std::errc() || stop != end || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

std::optional<double> numberFrom (const juce::var& value)
{
    if (value.isString())
        return parseDecimalNumber (value.toString());

    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
    {
        const auto number = (double) value;

        if (std::isfinite (number))
            return number;
    }

    return std::nullopt;
}

bool switchFrom (const juce::var& value, bool missing)
{
    if (value.isVoid())
        return missing;

    if (value.isString() && value.toString().trim().equalsIgnoreCase ("true"))
        return true;

    return numberFrom (value).value_or (0.0) != 0.0;
}

} // namespace bk
