#include "ui/PresetsMenu.h"

namespace bk::ui
{

PresetsMenu::PresetsMenu (AudioProcessorStateHolder& holder)
    : bk::Component (holder, "Presets")
{
}

PresetsMenu::~PresetsMenu() = default;

} // namespace bk::ui
