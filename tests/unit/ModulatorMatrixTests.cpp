#include "core/ModulatorMatrix.h"
#include "support/ProcessorFixture.h"

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <utility>

namespace
{

juce::ValueTree routesFor (std::initializer_list<std::tuple<const char*, const char*, double, bool, double>> routes)
{
    juce::ValueTree modulators ("Modulators");
    for (const auto& [target, source, depth, bipolar, curve] : routes)
    {
        auto targetNode = modulators.getOrCreateChildWithName (target, nullptr);
        juce::ValueTree route (source);
        route.setProperty ("Depth", depth, nullptr);
        route.setProperty ("Bipolar", bipolar, nullptr);
        route.setProperty ("Curve", curve, nullptr);
        targetNode.appendChild (route, nullptr);
    }
    return modulators;
}

TEST (ModulatorMatrix, WithoutRoutesEverySumIsZero)
{
    bk::ModulatorMatrix matrix;
    bk::ModulationSource lfo;
    matrix.addSource ("Lfo", lfo);
    EXPECT_EQ (matrix.getModulationSum (params::tapeDrive.id), 0.0f);
}

struct ContributionCase
{
    const char* name;
    double depth;
    bool bipolar;
    double curve;
    float output, level, expected;
};

class RouteContribution : public ::testing::TestWithParam<ContributionCase> {};

TEST_P (RouteContribution, ShapesTheSourceByCurvePolarityLevelAndDepth)
{
    const auto& c = GetParam();
    bk::ModulatorMatrix matrix;
    bk::ModulationSource source;
    source.output = c.output;
    source.level = c.level;
    matrix.addSource ("Src", source);
    matrix.deserialize (routesFor ({ { params::tapeDrive.id, "Src", c.depth, c.bipolar, c.curve } }));

    EXPECT_NEAR (matrix.getModulationSum (params::tapeDrive.id), c.expected, 1e-6f);
    EXPECT_EQ (matrix.getModulationSum (params::tapeSmear.id), 0.0f);
}

INSTANTIATE_TEST_SUITE_P (ModulatorMatrix, RouteContribution, ::testing::Values (
    ContributionCase { "UnipolarCentre",       0.5, false, 1.0,  0.0f, 1.0f,  0.25f },
    ContributionCase { "BipolarCentre",        0.5, true,  1.0,  0.0f, 1.0f,  0.0f },
    ContributionCase { "BipolarBottom",        0.5, true,  2.0, -1.0f, 1.0f, -0.5f },
    ContributionCase { "UnipolarBottom",       0.5, false, 3.0, -1.0f, 1.0f,  0.0f },
    ContributionCase { "CurveSquaresTheInput", 1.0, false, 2.0,  0.0f, 1.0f,  0.25f },
    ContributionCase { "LevelScales",          0.5, false, 1.0,  1.0f, 0.5f,  0.25f }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (ModulatorMatrix, RoutesFromUnregisteredSourcesContributeNothingAndCreateNothing)
{
    bk::ModulatorMatrix matrix;
    matrix.deserialize (routesFor ({ { params::tapeDrive.id, "Nobody", 1.0, false, 1.0 } }));

    EXPECT_EQ (matrix.getModulationSum (params::tapeDrive.id), 0.0f);
    EXPECT_FALSE (matrix.hasSources());
    EXPECT_EQ (matrix.getNumRoutes(), 1);
}

TEST (ModulatorMatrix, RestoringTwoRoutesOfTheSamePairKeepsTheSecondAndReplacesTheWholeTable)
{
    bk::ModulatorMatrix matrix;
    matrix.deserialize (routesFor ({ { params::tapeSmear.id, "Old", 0.1, true, 1.0 } }));
    matrix.deserialize (routesFor ({ { params::tapeDrive.id, "Lfo", 0.1, true, 1.0 }, { params::tapeDrive.id, "Lfo", 0.7, false, 2.0 } }));

    EXPECT_EQ (matrix.getNumRoutes(), 1);
    EXPECT_EQ (matrix.getConnection (params::tapeSmear.id, "Old"), nullptr);

    const auto route = matrix.getConnection (params::tapeDrive.id, "Lfo");
    ASSERT_NE (route, nullptr);
    EXPECT_FLOAT_EQ (route->depth, 0.7f);
    EXPECT_FALSE (route->bipolar);
    EXPECT_FLOAT_EQ (route->curve, 2.0f);

    matrix.deserialize (juce::ValueTree ("Modulators"));
    EXPECT_EQ (matrix.getNumRoutes(), 0);
}

TEST (ModulatorMatrix, MissingPropertiesTakeTheDefaultsAndOtherTypesAreConverted)
{
    juce::ValueTree modulators ("Modulators");
    juce::ValueTree target (params::tapeDrive.id);
    juce::ValueTree route ("Lfo");
    route.setProperty ("Depth", "0.5", nullptr);
    target.appendChild (route, nullptr);
    target.appendChild (juce::ValueTree ("Env"), nullptr);
    modulators.appendChild (target, nullptr);

    bk::ModulatorMatrix matrix;
    matrix.deserialize (modulators);

    const auto converted = matrix.getConnection (params::tapeDrive.id, "Lfo");
    const auto defaulted = matrix.getConnection (params::tapeDrive.id, "Env");
    ASSERT_TRUE (converted && defaulted);
    EXPECT_FLOAT_EQ (converted->depth, 0.5f);
    EXPECT_FLOAT_EQ (defaulted->depth, 0.25f);
    EXPECT_TRUE (defaulted->bipolar);
    EXPECT_FLOAT_EQ (defaulted->curve, 1.0f);
}

TEST (ModulatorMatrix, NonFiniteRouteValuesCannotPoisonTheSum)
{
    bk::ModulatorMatrix matrix;
    bk::ModulationSource source;
    matrix.addSource ("Src", source);
    matrix.deserialize (routesFor ({ { params::tapeDrive.id, "Src", std::numeric_limits<double>::quiet_NaN(), false, 1.0 },
                                     { params::tapeDrive.id, "Other", 1.0, false, 1.0 } }));
    EXPECT_EQ (matrix.getModulationSum (params::tapeDrive.id), 0.0f);
}

TEST (ModulatorMatrix, ReadersSeeWholeTablesWhileAWriterSwapsThem)
{
    bk::ModulatorMatrix matrix;
    bk::ModulationSource source;
    source.output = 1.0f;
    matrix.addSource ("Src", source);

    const auto tableA = routesFor ({ { params::tapeDrive.id, "Src", 0.25, false, 1.0 } });
    const auto tableB = routesFor ({ { params::tapeDrive.id, "Src", 0.5, false, 1.0 } });

    std::atomic<bool> stop { false };
    std::atomic<int> torn { 0 };
    std::thread reader ([&]
    {
        while (! stop)
        {
            const auto sum = matrix.getModulationSum (params::tapeDrive.id);
            if (sum != 0.0f && sum != 0.25f && sum != 0.5f)
                ++torn;
        }
    });

    for (int i = 0; i < 2000; ++i)
        matrix.deserialize (i % 2 == 0 ? tableA : tableB);

    stop = true;
    reader.join();
    EXPECT_EQ (torn.load(), 0);
    EXPECT_FLOAT_EQ (matrix.getModulationSum (params::tapeDrive.id), 0.5f);
}

TEST (ModulatorMatrix, ConcurrentReadersAndWritersNeverSeeAHalfSwappedTable)
{
    // Two writers (route restores and source registration) and two readers
    // (the audio thread's bounded read and a waiting one) at once; under
    // ThreadSanitizer any access to a table outside the lock is reported.
    bk::ModulatorMatrix matrix;
    bk::ModulationSource source, other;
    source.output = 1.0f;
    matrix.addSource ("Src", source);

    const auto tableA = routesFor ({ { params::tapeDrive.id, "Src", 0.25, false, 1.0 } });
    const auto tableB = routesFor ({ { params::tapeDrive.id, "Src", 0.5, false, 1.0 }, { params::tapeSmear.id, "Src", 0.5, false, 1.0 } });
    constexpr float gaveUp = -1.0f;
    matrix.deserialize (tableA);

    std::atomic<int> writersLeft { 2 };
    std::atomic<int> wrongSums { 0 }, wrongCounts { 0 };

    std::thread audioReader ([&]
    {
        while (writersLeft > 0)
        {
            const auto sum = matrix.getModulationSum (params::tapeDrive.id, gaveUp);
            if (sum != gaveUp && sum != 0.25f && sum != 0.5f)
                ++wrongSums;
        }
    });

    std::thread waitingReader ([&]
    {
        while (writersLeft > 0)
        {
            const auto count = matrix.getNumRoutes();
            if (count != 1 && count != 2)
                ++wrongCounts;

            if (const auto route = matrix.getConnection (params::tapeDrive.id, "Src"); route == nullptr)
                ++wrongCounts;
        }
    });

    std::thread sourceWriter ([&]
    {
        for (int i = 0; i < 500; ++i)
        {
            matrix.addSource ("Other", other);
            matrix.removeSource ("Other");
        }
        --writersLeft;
    });

    for (int i = 0; i < 1000; ++i)
        matrix.deserialize (i % 2 == 0 ? tableA : tableB);
    --writersLeft;

    sourceWriter.join();
    audioReader.join();
    waitingReader.join();

    EXPECT_EQ (wrongSums.load(), 0);
    EXPECT_EQ (wrongCounts.load(), 0);
    EXPECT_FLOAT_EQ (matrix.getModulationSum (params::tapeDrive.id, gaveUp), 0.5f);
    EXPECT_TRUE (matrix.hasSources());
}

//==============================================================================
// A writer whose thread is preempted while it holds the lock is stood in for
// by the test holding the write side itself.
TEST (ModulatorMatrixLock, AudioReaderGivesUpOnAStalledWriterAndGetsInAfterIt)
{
    const bk::RealtimeReadWriteLock lock;

    const auto tryRead = [&lock]
    {
        const bk::RealtimeReadWriteLock::ScopedTryRead read (lock);
        return read.isLocked();
    };

    // While the test holds the write side, read on another thread so that a
    // reader that never gives up fails the test instead of hanging it.
    const auto tryReadWhileWriting = [&]() -> std::optional<bool>
    {
        auto attempt = std::async (std::launch::async, tryRead);

        if (attempt.wait_for (std::chrono::seconds (30)) == std::future_status::ready)
            return attempt.get();

        lock.exitWrite();   // lets the stuck reader finish
        attempt.wait();
        lock.enterWrite();
        return std::nullopt;
    };

    ASSERT_TRUE (tryRead());

    for (int write = 1; write <= 2; ++write)
    {
        SCOPED_TRACE (write);
        lock.enterWrite();
        EXPECT_EQ (tryReadWhileWriting(), std::optional<bool> (false));
        EXPECT_EQ (tryReadWhileWriting(), std::optional<bool> (false));   // the same stalled write: gives up at once
        lock.exitWrite();

        EXPECT_TRUE (tryRead());
    }
}

//==============================================================================
using ModulationInPluginTest = vendrel::test::VendrelFixture;

TEST_F (ModulationInPluginTest, RoutesActOnParametersAndClampAtTheRangeEnds)
{
    bk::ModulationSource source;
    processor->modulators.addSource ("Src", source);
    processor->modulators.deserialize (routesFor ({ { params::tapeDrive.id, "Src", 1.0, true, 1.0 } }));

    bk::Parameter<float> drive (*processor, params::tapeDrive.id);
    setParameter (params::tapeDrive.id, 50.0f);

    struct Step { float output, modulatedNormalised, modulated; };
    for (const auto& step : { Step { 0.0f, 0.5f, 50.0f }, Step { 0.5f, 1.0f, 100.0f }, Step { 1.0f, 1.0f, 100.0f }, Step { -1.0f, 0.0f, 0.0f } })
    {
        source.output = step.output;
        drive.update();
        EXPECT_FLOAT_EQ (drive.modulatedNormalisedValue, step.modulatedNormalised) << step.output;
        EXPECT_FLOAT_EQ (drive.modulatedValue, step.modulated) << step.output;
        EXPECT_FLOAT_EQ (drive.value, 50.0f);
    }

    processor->modulators.removeSource ("Src");
}

TEST_F (ModulationInPluginTest, SavingWithoutSourcesWritesAnEmptyNodeAndWithSourcesTheRoutes)
{
    processor->setState ([]
    {
        juce::ValueTree state ("State");
        state.appendChild (routesFor ({ { params::tapeDrive.id, "Lfo", 0.5, false, 2.0 } }), nullptr);
        return state;
    }());

    EXPECT_EQ (processor->getState (true).getChildWithName ("Modulators").getNumChildren(), 0);

    bk::ModulationSource source;
    processor->modulators.addSource ("Lfo", source);
    const auto saved = processor->getState (true).getChildWithName ("Modulators");
    processor->modulators.removeSource ("Lfo");

    const auto route = saved.getChildWithName (params::tapeDrive.id).getChildWithName ("Lfo");
    ASSERT_TRUE (route.isValid());
    EXPECT_EQ ((double) route["Depth"], 0.5);
    EXPECT_EQ ((bool) route["Bipolar"], false);
    EXPECT_EQ ((double) route["Curve"], 2.0);
}

//==============================================================================
// A view skips its conversions while nothing it depends on has changed. Each
// way a value reaches the stage is made here after the view has settled on
// the old value, and the view must then read what a view made afresh reads.
struct ChangePath
{
    const char* name;
    std::function<void (VendrelAudioProcessor&, bk::Parameter<float>&)> change;
};

void setDrive (VendrelAudioProcessor& processor, float plainValue)
{
    auto* parameter = processor.parameterState.getParameter (params::tapeDrive.id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

class ChangeAfterSteadyBlocks : public ModulationInPluginTest, public ::testing::WithParamInterface<ChangePath> {};

TEST_P (ChangeAfterSteadyBlocks, ReachesTheViewAtItsNextUpdate)
{
    bk::ModulationSource source;
    source.output = 0.5f;
    processor->modulators.addSource ("Src", source);
    setParameter (params::tapeDrive.id, 30.0f);

    bk::Parameter<float> drive (*processor, params::tapeDrive.id);

    for (int block = 0; block < 3; ++block)
        drive.update();

    const auto before = drive.modulatedValue.get();
    GetParam().change (*processor, drive);
    drive.update();

    const bk::Parameter<float> fresh (*processor, params::tapeDrive.id);
    EXPECT_NE (drive.modulatedValue.get(), before);
    EXPECT_EQ (drive.plainValue.get(), fresh.plainValue.get());
    EXPECT_EQ (drive.normalisedValue.get(), fresh.normalisedValue.get());
    EXPECT_EQ (drive.modulationOffset.get(), fresh.modulationOffset.get());
    EXPECT_EQ (drive.modulatedNormalisedValue.get(), fresh.modulatedNormalisedValue.get());
    EXPECT_EQ (drive.value.get(), fresh.value.get());
    EXPECT_EQ (drive.modulatedValue.get(), fresh.modulatedValue.get());

    // And stays there while nothing changes.
    drive.update();
    EXPECT_EQ (drive.modulatedValue.get(), fresh.modulatedValue.get());

    processor->modulators.removeSource ("Src");
    processor->modulators.removeSource ("Late");
}

INSTANTIATE_TEST_SUITE_P (ModulationInPlugin, ChangeAfterSteadyBlocks, ::testing::Values (
    ChangePath { "HostAutomation", [] (auto& processor, auto&) { setDrive (processor, 75.0f); } },
    ChangePath { "StateRestore", [] (auto& processor, auto&)
    {
        setDrive (processor, 60.0f);
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        setDrive (processor, 30.0f);
        processor.setStateInformation (saved.getData(), (int) saved.getSize());
    } },
    ChangePath { "Editor", [] (auto&, auto& drive) { drive.setPlainValue (45.0f); } },
    ChangePath { "RouteRestored", [] (auto& processor, auto&)
    {
        processor.modulators.deserialize (routesFor ({ { params::tapeDrive.id, "Src", 0.5, false, 1.0 } }));
    } },
    ChangePath { "SourceRegisteredForARestoredRoute", [] (auto& processor, auto& drive)
    {
        static bk::ModulationSource late;
        late.output = 1.0f;
        processor.modulators.deserialize (routesFor ({ { params::tapeDrive.id, "Late", 0.5, false, 1.0 } }));
        drive.update();   // a block while the route's source is missing
        processor.modulators.addSource ("Late", late);
    } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (ModulationInPluginTest, ARoutedViewFollowsItsSourceAndAnUnroutedOneDropsTheOffsetWhenTheRouteGoes)
{
    bk::ModulationSource source;
    processor->modulators.addSource ("Src", source);
    processor->modulators.deserialize (routesFor ({ { params::tapeDrive.id, "Src", 1.0, true, 1.0 } }));
    setParameter (params::tapeDrive.id, 50.0f);

    bk::Parameter<float> drive (*processor, params::tapeDrive.id);

    // Nothing but the source moves between these blocks.
    for (const auto& [output, expected] : { std::pair { 0.0f, 50.0f }, { 0.25f, 75.0f }, { 0.25f, 75.0f }, { -0.5f, 0.0f } })
    {
        source.output = output;
        drive.update();
        EXPECT_FLOAT_EQ (drive.modulatedValue, expected) << output;
    }

    processor->modulators.deserialize (juce::ValueTree ("Modulators"));
    drive.update();
    EXPECT_EQ (drive.modulationOffset.get(), 0.0f);
    EXPECT_FLOAT_EQ (drive.modulatedValue, 50.0f);

    processor->modulators.removeSource ("Src");
}

TEST (ModulatorMatrix, EverySwapOfATableMovesTheGeneration)
{
    bk::ModulatorMatrix matrix;
    bk::ModulationSource source;
    auto last = matrix.getGeneration();

    const auto moved = [&]
    {
        const auto now = matrix.getGeneration();
        return std::exchange (last, now) != now;
    };

    matrix.deserialize (routesFor ({ { params::tapeDrive.id, "Src", 0.5, false, 1.0 } }));
    EXPECT_TRUE (moved());
    matrix.addSource ("Src", source);
    EXPECT_TRUE (moved());
    EXPECT_EQ (matrix.lookUp (params::tapeDrive.id, 0.0f).routed, true);
    EXPECT_EQ (matrix.lookUp (params::tapeSmear.id, 0.0f).routed, false);
    EXPECT_FALSE (moved());   // reading moves nothing
    matrix.removeSource ("Src");
    EXPECT_TRUE (moved());
}

} // namespace
