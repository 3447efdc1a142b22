#pragma once

namespace bk::ui::contrast
{

/** The least contrast (WCAG ratio) each kind of mark keeps against what it is painted on. */
constexpr float text = 4.5f;         // names and values
constexpr float dimmedText = 3.4f;   // names and values of a dimmed knob: readable, still dim
constexpr float light = 3.0f;        // lights and the link letter

} // namespace bk::ui::contrast
