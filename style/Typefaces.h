#pragma once

#include <juce_graphics/juce_graphics.h>

namespace bk::style
{

/** The typeface table, by fixed numbers; each number names a face:
     1 Montserrat Black              13 Roboto Mono SemiBold
     2 Montserrat ExtraLight Italic  15 Montserrat Italic
     3 Montserrat SemiBold           16 Montserrat Light Italic
     4 Montserrat Regular            17 Montserrat Bold Italic
     5 Montserrat ExtraLight         18 Montserrat ExtraBold Italic
     6 Montserrat Medium             19 Montserrat ExtraBold
     7 Montserrat Light              20 Montserrat SemiBold Italic
     8 Montserrat Thin Italic        21 Montserrat Thin
     9 Montserrat Medium Italic      23 Montserrat Black Italic
    10 Roboto Mono ExtraLight        25 Montserrat Black (an entry of its own)
    11 Montserrat Bold
    12 Roboto Mono Thin
    14, 22 and 24 are not used. Only the faces the editor draws with are
    embedded: Montserrat Light (7), Regular (4), SemiBold (3), Bold (11) and
    ExtraBold (19). Every other entry holds the nearest of those: the same
    family when it is embedded, upright for italic, then the nearest weight
    (a tie goes to the lighter face up to Medium, the heavier above), so
    Black becomes ExtraBold, Thin and ExtraLight become Light, Medium becomes
    Regular and Roboto Mono becomes Montserrat Light or SemiBold. The table is
    built once per process, on first use, and its entries never change. */
namespace typefaces
{
    constexpr int firstNumber = 1;
    constexpr int lastNumber = 25;

    /** Whether `number` names an entry. */
    bool exists (int number) noexcept;

    /** The entry `number`; the framework's default font for a number that
        names no entry. */
    const juce::Font& get (int number);

    /** A copy of entry `number` at `height`. The height is set only when it
        differs from the entry's, so an equal request keeps the entry as it is. */
    juce::Font withHeight (int number, float height);
}

} // namespace bk::style
