/*
 * Lays out and paints the strip at the top of the editor, and builds the popup menu behind its
 * logo button. A click leads through showTopMenu() to buildMenu(), which puts the menu together
 * afresh, so ticks and the new-version label reflect the moment of opening. Choosing a setting
 * writes the host parameter first and then records the finished change in the undo history. Sizing
 * and painting share the name's typeface and height, so the button is just wide enough for disc
 * and name.
 */
#include "ui/TopBar.h"

#include "core/AudioProcessorStateHolder.h"
#include "core/VersionManager.h"
#include "style/Colours.h"
#include "style/Icons.h"
#include "style/Typefaces.h"
#include "ui/UndoableEdits.h"

// VENDREL_WEBSITE_URL and VENDREL_CHAT_URL are build settings (CMake cache).

namespace bk::ui
{

TopBar::TopBar (AudioProcessorStateHolder& holder)
    : bk::Component (holder, "TopBar"),
      presetsMenu (holder)
{
    logoButton.onClick = [this] { showTopMenu(); };
    logoButton.onPaint = [this] (juce::Graphics& g, Button& button) { paintLogoButton (g, button); };

    // The button's fade only supplies animator.value; paintLogoButton() turns that into the tint
    // of the name.
    logoButton.animator.frameRateHz = 60.0f;
    logoButton.animator.fadeInMs = 60.0f;
    logoButton.animator.fadeOutMs = 150.0f;
    logoButton.animator.enabled = true;

    logoButton.setTitle (productName);
    logoButton.tooltip = [] { return juce::String ("Version, web site, chat and settings"); };
    addAndMakeVisible (logoButton);
    addAndMakeVisible (presetsMenu);
}

TopBar::~TopBar() = default;

juce::URL TopBar::getWebsiteUrl() { return juce::URL (VENDREL_WEBSITE_URL); }
juce::URL TopBar::getChatUrl()    { return juce::URL (VENDREL_CHAT_URL); }

bool TopBar::isNewVersionAvailable() const
{
    return stateHolder->versionManager != nullptr && stateHolder->versionManager->newVersionAvailable.load();
}

// A bar 600 by 50 gives w = 590 and h = 40. With a name 100 wide the button takes 100 + 44 = 144,
// and the presets bar runs from 144 for 590 - 144 + 10 = 456, ending at the right edge. The jmax
// calls keep a tiny bar from producing negative sizes.
void TopBar::resized()
{
    const auto w = juce::jmax (getWidth() - 10, 0);
    const auto h = juce::jmax (getHeight() - 10, 0);

    const auto font = style::typefaces::withHeight (nameTypeface, nameHeight);
    const auto textWidth = (int) std::ceil (font.getStringWidthFloat (productName));
    const auto buttonWidth = juce::jmin (w, (int) ((float) textWidth + 1.1f * (float) h));

    logoButton.setBounds (5, 5, buttonWidth, h);
    // The presets bar starts under the logo button's right margin, so that its
    // name label (inset by 5) begins where the button ends.
    presetsMenu.setBounds (buttonWidth, 0, juce::jmax (w - buttonWidth + 10, 0), h + 10);
}

void TopBar::addMenuItems (juce::PopupMenu&)
{
}

juce::PopupMenu TopBar::buildMenu()
{
    juce::PopupMenu menu;
    // The popup is not a child of the bar, so it has to be given the bar's look explicitly.
    menu.setLookAndFeel (&getLookAndFeel());

    menu.addItem ("v" + juce::String (VersionManager::getCurrentVersion()), false, false, nullptr);

    const auto newer = isNewVersionAvailable();
    // The flag serves twice, as the longer label and as the tick. openUrl is tested when the item
    // is chosen, not while the menu is built.
    menu.addItem (newer ? "Website (New Version Available!)" : "Website", true, newer,
                  [this] { if (openUrl) openUrl (getWebsiteUrl()); });
    menu.addItem ("Discord", true, false,
                  [this] { if (openUrl) openUrl (getChatUrl()); });
    menu.addSeparator();

    // Null entries are skipped. The others are captured by reference in their items, so they must
    // outlive an open menu.
    for (auto* setting : menuSettings)
        if (setting != nullptr)
            addSettingSection (menu, *setting);

    addMenuItems (menu);
    return menu;
}

void TopBar::addSettingSection (juce::PopupMenu& menu, juce::AudioParameterChoice& setting)
{
    // The heading is drawn like the version line; arrow keys pass over it.
    menu.addItem (setting.getName (64), false, false, nullptr);

    const auto current = setting.getIndex();

    for (int index = 0; index < setting.choices.size(); ++index)
    {
        menu.addItem (setting.choices[index], true, index == current, [this, &setting, index]
        {
            // The index is read again because the parameter can change while the menu is open.
            // Choosing the value already set makes neither a gesture nor an undo step.
            if (setting.getIndex() == index)
                return;

            // AudioParameterChoice keeps getValue() private, so the value is read through the base
            // class.
            juce::RangedAudioParameter& parameter = setting;
            const auto before = parameter.getValue();
            // The parameter takes a normalised value: with five choices, index 2 becomes 0.5.
            setAsGesture (parameter, parameter.convertTo0to1 ((float) index));
            recordParameterEdit (*stateHolder, parameter, before, parameter.getValue());
        });
    }
}

void TopBar::showTopMenu()
{
    // Each item carries its own action; the menu's result is not used. The
    // actions capture the bar, so a menu still open when the editor closes
    // must not outlive it: JUCE dismisses menus whose target component goes.
    buildMenu().showMenuAsync (juce::PopupMenu::Options()
                                   .withTargetComponent (this)
                                   .withPreferredPopupDirection (juce::PopupMenu::Options::PopupDirection::downwards)
                                   .withStandardItemHeight (28)
                                   .withMinimumWidth ((int) (0.5 * getWidth())));
}

void TopBar::paintLogoButton (juce::Graphics& g, Button& button)
{
    const auto bw = (float) button.getWidth();
    const auto bh = (float) button.getHeight();
    const auto accent = style::getAccentColour (*stateHolder);

    const auto side = juce::jmin (bw, bh);
    const auto discW = juce::jmax (side - 4.0f, 0.0f);
    const auto discH = juce::jmax (bh - 4.0f, 0.0f);

    g.setColour (style::ThemeColours (accent).badgeColour);
    g.fillEllipse (2.0f, 2.0f, discW, discH);

    const auto l = 0.85f * discH;
    // In a button 40 high the disc is 36 across and the logo 30.6, so it starts at 2.7 + 2 = 4.7.
    style::getIcon (style::Icon::logo).drawWithin (g, { (discW - l) / 2.0f + 2.0f, (discH - l) / 2.0f + 2.0f, l, l },
                                                   juce::RectanglePlacement::centred, 1.0f);

    const auto colour = style::getHoverTint (accent, button.animator.value);
    g.setColour (colour);
    g.setFont (style::typefaces::withHeight (nameTypeface, nameHeight));

    // With a height of 40 the name starts at 44, the same 1.1 heights that resized() adds to the
    // text width.
    const auto x = side + 0.1f * bh;
    g.drawText (productName, juce::Rectangle<float> (x, 0.0f, juce::jmax (bw - x, 0.0f), bh),
                juce::Justification::centredLeft, true);

    if (isNewVersionAvailable())
        g.fillEllipse (0.0f, 0.0f, 6.0f, 6.0f);
}

} // namespace bk::ui
