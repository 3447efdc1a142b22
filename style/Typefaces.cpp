#include "style/Typefaces.h"

#include "VendrelResources.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <tuple>

namespace bk::style::typefaces
{

namespace
{
    /** A face compiled into the binary. */
    struct Face
    {
        const char* family;
        int weight;
        bool italic;
        const char* data;
        int size;
    };

    /** A table entry: the face it names. */
    struct Entry
    {
        int number;
        const char* family;
        int weight;
        bool italic;
    };

    using namespace VendrelResources;

    // The faces the editor draws with; plugin/CMakeLists.txt embeds the same files.
    const std::array<Face, 5> embedded { {
        { "Montserrat", 300, false, Montserrat_300Light_ttf, Montserrat_300Light_ttfSize },
        { "Montserrat", 400, false, Montserrat_400Regular_ttf, Montserrat_400Regular_ttfSize },
        { "Montserrat", 600, false, Montserrat_600SemiBold_ttf, Montserrat_600SemiBold_ttfSize },
        { "Montserrat", 700, false, Montserrat_700Bold_ttf, Montserrat_700Bold_ttfSize },
        { "Montserrat", 800, false, Montserrat_800ExtraBold_ttf, Montserrat_800ExtraBold_ttfSize },
    } };

    constexpr std::array<Entry, 22> entries { {
        { 1, "Montserrat", 900, false },
        { 2, "Montserrat", 200, true },
        { 3, "Montserrat", 600, false },
        { 4, "Montserrat", 400, false },
        { 5, "Montserrat", 200, false },
        { 6, "Montserrat", 500, false },
        { 7, "Montserrat", 300, false },
        { 8, "Montserrat", 100, true },
        { 9, "Montserrat", 500, true },
        { 10, "Roboto Mono", 200, false },
        { 11, "Montserrat", 700, false },
        { 12, "Roboto Mono", 100, false },
        { 13, "Roboto Mono", 600, false },
        { 15, "Montserrat", 400, true },
        { 16, "Montserrat", 300, true },
        { 17, "Montserrat", 700, true },
        { 18, "Montserrat", 800, true },
        { 19, "Montserrat", 800, false },
        { 20, "Montserrat", 600, true },
        { 21, "Montserrat", 100, false },
        { 23, "Montserrat", 900, true },
        { 25, "Montserrat", 900, false },
    } };

    /** The embedded face nearest to what `entry` names: the same family when
        one of its faces is embedded, then the same slant, then the nearest
        weight. Between two equally near weights the lighter wins up to 500
        and the heavier above, as CSS matches weights. */
    const Face& nearestFace (const Entry& entry)
    {
        const auto familyEmbedded = std::any_of (embedded.begin(), embedded.end(), [&] (const Face& face)
        {
            return std::string_view (face.family) == entry.family;
        });

        const auto rank = [&] (const Face& face)
        {
            const auto otherFamily = familyEmbedded && std::string_view (face.family) != entry.family;
            const auto otherSlant = face.italic != entry.italic;
            const auto distance = std::abs (face.weight - entry.weight);
            const auto wrongSide = entry.weight <= 500 ? face.weight > entry.weight
                                                       : face.weight < entry.weight;
            return std::make_tuple (otherFamily, otherSlant, distance, wrongSide);
        };

        return *std::min_element (embedded.begin(), embedded.end(), [&] (const Face& a, const Face& b)
        {
            return rank (a) < rank (b);
        });
    }

    struct Table
    {
        Table()
        {
            // Each entry gets a typeface object of its own, even where entries share a face.
            for (const auto& entry : entries)
            {
                const auto& face = nearestFace (entry);
                fonts[(size_t) entry.number].emplace (juce::Typeface::createSystemTypefaceFor (face.data, (size_t) face.size));
            }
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
