#pragma once

#include "core/AudioParameter.h"
#include "core/AudioProcessorStateHolder.h"
#include "ui/Button.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

namespace bk::ui
{

/** A time knob that shows the milliseconds knob or the note-division knob of a
    time group, following the group's sync switch, with a small toggle that
    flips the switch and carries the knob's proportional position over.

    The sync switch may change on any thread (host automation, a restored
    state); the visibility switch always runs on the message thread. */
template <typename Control, typename Group>
class BPMSyncedSlider : public juce::Component,
                        public juce::AudioProcessorValueTreeState::Listener
{
public:
    BPMSyncedSlider (AudioProcessorStateHolder& holder, Group& group)
        : timeParameter (&group),
          millisecondsSlider (holder, *group.millisecondsParameter),
          beatSlider (holder, *group.beatParameter),
          parameterState (holder.parameterState),
          syncId (group.sync.id)
    {
        for (auto* knob : { &millisecondsSlider, &beatSlider })
        {
            knob->onPaint = [this] (juce::Graphics& g, Control& control)
            {
                if (sliderPaint)
                    sliderPaint (g, control);
            };
            setAnimation (knob->animator);
            addChildComponent (*knob);
        }

        syncButton.onPaint = [this] (juce::Graphics& g, Button& button)
        {
            if (buttonPaint)
                buttonPaint (g, button, isSyncModulatedOn());
        };
        syncButton.onClick = [this] { toggle(); };
        setAnimation (syncButton.animator);
        addAndMakeVisible (syncButton);

        showKnobFor (isSyncOn());

        visibilityUpdater.owner = this;
        parameterState.addParameterListener (syncId, this);
    }

    ~BPMSyncedSlider() override
    {
        parameterState.removeParameterListener (syncId, this);
        visibilityUpdater.cancelPendingUpdate();
    }

    void resized() override
    {
        const auto area = getLocalBounds();
        millisecondsSlider.setBounds (area);
        beatSlider.setBounds (area);
        syncButton.setBounds (buttonBounds ? buttonBounds (area) : juce::Rectangle<int> (0, 0, 8, 8));
    }

    /** Called on the thread that changed the sync parameter. */
    void parameterChanged (const juce::String&, float newValue) override
    {
        pendingSync.store (newValue != 0.0f);   // NaN counts as on

        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr
            && juce::MessageManager::getInstance()->isThisTheMessageThread())
        {
            visibilityUpdater.cancelPendingUpdate();
            showKnobFor (pendingSync.load());
        }
        else
        {
            visibilityUpdater.triggerAsyncUpdate();
        }
    }

    /** The toggle's action: flips sync and moves the incoming knob to the
        outgoing knob's proportional position. */
    void toggle()
    {
        const auto newSync = ! isSyncModulatedOn();
        timeParameter->sync.setPlainValue (newSync ? 1.0f : 0.0f);
        showKnobFor (newSync);

        auto& outgoing = newSync ? millisecondsSlider : beatSlider;
        auto& incoming = newSync ? beatSlider : millisecondsSlider;

        juce::ValueTree scratch { juce::Identifier (incoming.parameter->id) };
        outgoing.parameter->serialize (scratch);
        incoming.parameter->deserialize (scratch);

        const auto proportion = outgoing.range.convertTo0to1 ((float) outgoing.slider.getValue());
        incoming.slider.setValue (incoming.range.convertFrom0to1 (proportion), juce::sendNotificationAsync);
    }

    std::function<void (juce::Graphics&, Control&)> sliderPaint;
    std::function<void (juce::Graphics&, Button&, bool)> buttonPaint;
    std::function<juce::Rectangle<int> (juce::Rectangle<int>)> buttonBounds;
    Group* const timeParameter;
    Control millisecondsSlider;
    Control beatSlider;
    Button syncButton;

private:
    static void setAnimation (Animator& animator)
    {
        animator.fadeInMs = 60.0f;
        animator.fadeOutMs = 150.0f;
        animator.frameRateHz = 60.0f;
        animator.enabled = true;
    }

    /** The sync switch's modulated value. Read from the untyped view, which
        setPlainValue refreshes at once (the typed value follows only at the
        next update on the audio thread). */
    bool isSyncModulatedOn() const
    {
        const AudioParameter& sync = timeParameter->sync;
        return sync.modulatedValue.get() != 0.0f;   // NaN counts as on
    }

    bool isSyncOn() const
    {
        if (auto* sync = parameterState.getRawParameterValue (syncId))
            return sync->load() != 0.0f;

        return false;
    }

    void showKnobFor (bool sync)
    {
        beatSlider.setVisible (sync);
        millisecondsSlider.setVisible (! sync);
    }

    struct VisibilityUpdater final : juce::AsyncUpdater
    {
        void handleAsyncUpdate() override { owner->showKnobFor (owner->pendingSync.load()); }
        BPMSyncedSlider* owner = nullptr;
    };

    juce::AudioProcessorValueTreeState& parameterState;
    const juce::String syncId;
    std::atomic<bool> pendingSync { false };
    VisibilityUpdater visibilityUpdater;

    JUCE_DECLARE_NON_COPYABLE (BPMSyncedSlider)
};

} // namespace bk::ui
