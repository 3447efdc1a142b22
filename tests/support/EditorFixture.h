#pragma once

#include "support/ProcessorFixture.h"
#include "support/UiTestHelpers.h"

#include "plugin/VendrelAudioProcessorEditor.h"

#include <memory>

namespace vendrel::test
{

/** A Vendrel processor and, once opened, its editor at 500 × 400, painted
    offscreen. The editor's timer is driven by the test (timerCallback). */
class EditorFixture : public VendrelFixture
{
protected:
    std::unique_ptr<VendrelAudioProcessorEditor> editor;

    void TearDown() override { closeEditor(); }

    VendrelAudioProcessorEditor& openEditor()
    {
        closeEditor();
        editor.reset (dynamic_cast<VendrelAudioProcessorEditor*> (processor->createEditorIfNeeded()));
        EXPECT_NE (editor, nullptr);
        return *editor;
    }

    void closeEditor()
    {
        if (editor != nullptr)
        {
            processor->editorBeingDeleted (editor.get());
            editor.reset();
        }
    }

    juce::Image snapshot()
    {
        return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    }

    float rawValue (const juce::String& id) const
    {
        return processor->parameterState.getRawParameterValue (id)->load();
    }

    juce::String colourAttribute() const
    {
        return processor->attributes[bk::ids::colour].toString();
    }

    static juce::Colour themeColour (int style)
    {
        return juce::Colour (VendrelAudioProcessorEditor::themeColours[(size_t) style]);
    }

    /** A pixel of the theme band that shows between the deck's left edge and
        the black tape slot, clear of every control. */
    static constexpr int bandX = 24, bandY = 180;
};

} // namespace vendrel::test
