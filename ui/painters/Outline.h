#pragma once

namespace bk::ui
{

/** The thickness of the machine's drawn lines: the deck, its clamps, head
    block and guides, and the reels' rims. */
constexpr float outlineThickness = 1.25f;

} // namespace bk::ui
