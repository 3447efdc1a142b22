#include "core/DecimalNumber.h"

#include <charconv>
#include <cmath>
#include <string>

namespace bk
{

std::optional<double> parseDecimalNumber (const juce::String& text)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty() || trimmed.length() > maximumNumberCharacters)
        return std::nullopt;

    const auto ascii = trimmed.toStdString();
    size_t pos = 0;

    const auto isDigit = [&] (size_t at) { return at < ascii.size() && ascii[at] >= '0' && ascii[at] <= '9'; };

    if (ascii[pos] == '+' || ascii[pos] == '-')
        ++pos;

    const auto numberStart = ascii[0] == '+' ? (size_t) 1 : (size_t) 0;   // from_chars takes no '+'
    size_t digits = 0;

    while (isDigit (pos)) { ++pos; ++digits; }

    if (pos < ascii.size() && ascii[pos] == '.')
    {
        ++pos;

        while (isDigit (pos)) { ++pos; ++digits; }
    }

    if (digits == 0)
        return std::nullopt;

    if (pos < ascii.size() && (ascii[pos] == 'e' || ascii[pos] == 'E'))
    {
        ++pos;

        if (pos < ascii.size() && (ascii[pos] == '+' || ascii[pos] == '-'))
            ++pos;

        size_t exponentDigits = 0;

        while (isDigit (pos)) { ++pos; ++exponentDigits; }

        if (exponentDigits == 0 || exponentDigits > 3)
            return std::nullopt;
    }

    if (pos != ascii.size())
        return std::nullopt;

    // Locale-independent and correctly rounded; out of range is an error.
    double value = 0.0;
    const auto* first = ascii.data() + numberStart;
    const auto* last = ascii.data() + ascii.size();
    const auto [end, error] = std::from_chars (first, last, value, std::chars_format::general);

    if (error != std::errc() || end != last || ! std::isfinite (value))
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

} // namespace bk
