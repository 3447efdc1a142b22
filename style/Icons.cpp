/*
 * Serves the embedded SVG icons as shared drawables from a cache with one slot for each enum
 * value. getIcon reaches the cache through a singleton that takes no lock, so calls must stay on
 * the message thread.
 */
#include "style/Icons.h"

#include "VendrelResources.h"

#include <array>
#include <memory>

namespace bk::style
{

namespace
{
    /** The parsed icons; deleted with JUCE's other shut-down objects, while the
        framework still runs, rather than at static destruction. */
    class IconCache final : private juce::DeletedAtShutdown
    {
    public:
        // Clears the singleton pointer, which would otherwise dangle once JUCE has deleted this
        // object.
        ~IconCache() override { clearSingletonInstance(); }

        const juce::Drawable& get (Icon icon)
        {
            auto& drawable = drawables[(size_t) icon];

            if (drawable == nullptr)
                drawable = parse (icon);

            return *drawable;
        }

        JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (IconCache)

    private:
        static std::unique_ptr<juce::Drawable> parse (Icon icon)
        {
            using namespace VendrelResources;

            const auto [data, size] = [icon]() -> std::pair<const char*, int>
            {
                switch (icon)
                {
                    case Icon::logo:     return { logo_svg, logo_svgSize };
                    case Icon::previous: return { previous_svg, previous_svgSize };
                    case Icon::next:     return { next_svg, next_svgSize };
                    case Icon::dice:     return { dice_svg, dice_svgSize };
                }

                return { dice_svg, dice_svgSize };
            }();

            if (auto drawable = juce::Drawable::createFromImageData (data, (size_t) size))
                return drawable;

            // An empty drawable takes the place of an SVG that does not parse, so get never
            // dereferences null and does not try again.
            return std::make_unique<juce::DrawableComposite>();
        }

        // Indexed by the enum value: another icon needs a larger array and its own case in parse.
        std::array<std::unique_ptr<juce::Drawable>, 4> drawables;
    };

    JUCE_IMPLEMENT_SINGLETON (IconCache)
}

const juce::Drawable& getIcon (Icon icon)
{
    JUCE_ASSERT_MESSAGE_THREAD
    return IconCache::getInstance()->get (icon);
}

} // namespace bk::style
