#include "InfoReport.h"

#include <cmath>

namespace juce
{
// JUCE's own message dispatch step (juce_MessageManager.cpp declares it the
// same way): runs one queued message, or returns false when none is queued.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace vendrel::host
{

juce::String channelSetName (const juce::AudioChannelSet& set)
{
    if (set.isDisabled())
        return "disabled";

    if (set == juce::AudioChannelSet::mono())
        return "mono";

    if (set == juce::AudioChannelSet::stereo())
        return "stereo";

    return set.getDescription();
}

std::vector<LayoutCheck> checkLayouts (juce::AudioPluginInstance& instance)
{
    using Set = juce::AudioChannelSet;

    struct Candidate
    {
        const char* name;
        Set input, sidechain, output;
    };

    std::vector<Candidate> candidates { { "mono in, mono out", Set::mono(), Set::disabled(), Set::mono() },
                                        { "stereo in, stereo out", Set::stereo(), Set::disabled(), Set::stereo() } };

    const auto hasSidechainBus = instance.getBusCount (true) > 1;

    if (hasSidechainBus)
    {
        candidates.push_back ({ "mono in + stereo side-chain, mono out", Set::mono(), Set::stereo(), Set::mono() });
        candidates.push_back ({ "stereo in + stereo side-chain, stereo out", Set::stereo(), Set::stereo(), Set::stereo() });
    }

    candidates.push_back ({ "mono in, stereo out", Set::mono(), Set::disabled(), Set::stereo() });

    std::vector<LayoutCheck> checks;

    for (const auto& candidate : candidates)
    {
        auto layout = instance.getBusesLayout();

        for (auto& set : layout.inputBuses)
            set = Set::disabled();

        for (auto& set : layout.outputBuses)
            set = Set::disabled();

        if (! layout.inputBuses.isEmpty())
            layout.inputBuses.getReference (0) = candidate.input;

        if (hasSidechainBus)
            layout.inputBuses.getReference (1) = candidate.sidechain;

        if (! layout.outputBuses.isEmpty())
            layout.outputBuses.getReference (0) = candidate.output;

        checks.push_back ({ candidate.name,
                            channelSetName (candidate.input),
                            hasSidechainBus ? channelSetName (candidate.sidechain) : juce::String ("none"),
                            channelSetName (candidate.output),
                            instance.checkBusesLayoutSupported (layout) });
    }

    return checks;
}

int settledLatencySamples (juce::AudioPluginInstance& instance, double sampleRate, int blockSize)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Bounded: a plug-in that keeps posting messages to itself cannot hold the host here.
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }

    for (int i = 0; i < 2; ++i)
    {
        instance.releaseResources();
        instance.prepareToPlay (sampleRate, blockSize);
    }

    return instance.getLatencySamples();
}

PluginReport makeReport (LoadedPlugin& plugin, const std::vector<ParameterSetting>& settings, double sampleRate)
{
    auto& instance = *plugin.instance;
    const auto& description = plugin.description;

    PluginReport report;
    report.name = description.name;
    report.vendor = description.manufacturerName;
    report.version = description.version;
    report.category = description.category;
    report.isInstrument = description.isInstrument;
    report.hasEditor = instance.hasEditor();

    for (const auto isInput : { true, false })
    {
        for (int i = 0; i < instance.getBusCount (isInput); ++i)
        {
            const auto* bus = instance.getBus (isInput, i);
            report.buses.push_back ({ isInput, i, bus->getName(), channelSetName (bus->getDefaultLayout()),
                                      bus->isEnabledByDefault() });
        }
    }

    report.layouts = checkLayouts (instance);
    const auto parameters = HostedParameters::forInstance (instance);
    report.parameters = parameters.describe();

    instance.prepareToPlay (sampleRate, reportBlockSize);
    const juce::ScopeGuard release { [&instance] { instance.releaseResources(); } };

    parameters.apply (settings);
    report.latencySamples = settledLatencySamples (instance, sampleRate, reportBlockSize);

    if (const auto tail = instance.getTailLengthSeconds(); std::isfinite (tail))
        report.tailSeconds = tail;

    return report;
}

} // namespace vendrel::host
