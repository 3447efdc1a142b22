#include "style/Typefaces.h"

#include "VendrelResources.h"

#include <array>
#include <optional>

namespace bk::style::typefaces
{

namespace
{
    struct Entry
    {
        int number;
        const char* data;
        int size;
    };

    using namespace VendrelResources;

    const std::array<Entry, 22> entries { {
        { 1, Montserrat_900Black_ttf, Montserrat_900Black_ttfSize },
        { 2, Montserrat_200ExtraLight_Italic_ttf, Montserrat_200ExtraLight_Italic_ttfSize },
        { 3, Montserrat_600SemiBold_ttf, Montserrat_600SemiBold_ttfSize },
        { 4, Montserrat_400Regular_ttf, Montserrat_400Regular_ttfSize },
        { 5, Montserrat_200ExtraLight_ttf, Montserrat_200ExtraLight_ttfSize },
        { 6, Montserrat_500Medium_ttf, Montserrat_500Medium_ttfSize },
        { 7, Montserrat_300Light_ttf, Montserrat_300Light_ttfSize },
        { 8, Montserrat_100Thin_Italic_ttf, Montserrat_100Thin_Italic_ttfSize },
        { 9, Montserrat_500Medium_Italic_ttf, Montserrat_500Medium_Italic_ttfSize },
        { 10, RobotoMono_200ExtraLight_ttf, RobotoMono_200ExtraLight_ttfSize },
        { 11, Montserrat_700Bold_ttf, Montserrat_700Bold_ttfSize },
        { 12, RobotoMono_100Thin_ttf, RobotoMono_100Thin_ttfSize },
        { 13, RobotoMono_600SemiBold_ttf, RobotoMono_600SemiBold_ttfSize },
        { 15, Montserrat_400Regular_Italic_ttf, Montserrat_400Regular_Italic_ttfSize },
        { 16, Montserrat_300Light_Italic_ttf, Montserrat_300Light_Italic_ttfSize },
        { 17, Montserrat_700Bold_Italic_ttf, Montserrat_700Bold_Italic_ttfSize },
        { 18, Montserrat_800ExtraBold_Italic_ttf, Montserrat_800ExtraBold_Italic_ttfSize },
        { 19, Montserrat_800ExtraBold_ttf, Montserrat_800ExtraBold_ttfSize },
        { 20, Montserrat_600SemiBold_Italic_ttf, Montserrat_600SemiBold_Italic_ttfSize },
        { 21, Montserrat_100Thin_ttf, Montserrat_100Thin_ttfSize },
        { 23, Montserrat_900Black_Italic_ttf, Montserrat_900Black_Italic_ttfSize },
        { 25, Montserrat_900Black_ttf, Montserrat_900Black_ttfSize },
    } };

    struct Table
    {
        Table()
        {
            for (const auto& entry : entries)
                fonts[(size_t) entry.number].emplace (juce::Typeface::createSystemTypefaceFor (entry.data, (size_t) entry.size));
        }

        std::array<std::optional<juce::Font>, lastNumber + 1> fonts;
        const juce::Font fallback;
    };

    const Table& getTable()
    {
        static const Table table;
        return table;
    }
}

bool exists (int number) noexcept
{
    return number >= firstNumber && number <= lastNumber && number != 14 && number != 22 && number != 24;
}

const juce::Font& get (int number)
{
    const auto& table = getTable();

    if (! exists (number))
        return table.fallback;

    return *table.fonts[(size_t) number];
}

juce::Font withHeight (int number, float height)
{
    auto font = get (number);

    if (! juce::approximatelyEqual (font.getHeight(), height))
        font.setHeight (height);

    return font;
}

} // namespace bk::style::typefaces
