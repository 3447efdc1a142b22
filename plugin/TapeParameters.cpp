#include "plugin/TapeParameters.h"

TapeParameters::TapeParameters (bk::AudioProcessorStateHolder& holder)
    : bk::ParameterGroup ("Tape"),
      drive (holder, params::tapeDrive.id),
      warble (holder, params::tapeWarble.id),
      smear (holder, params::tapeSmear.id),
      fuzz (holder, params::tapeFuzz.id),
      fuzzSmooth (holder, params::tapeFuzzSmooth.id),
      style (holder, params::tapeStyle.id),
      speed (holder, params::tapeSpeed),
      oversampling (holder, params::tapeOversampling.id)
{
    parameters = { &drive, &warble, &smear, &fuzz, &fuzzSmooth, &style, &oversampling };
    children = { &speed };
}

TapeSettings TapeParameters::read() noexcept
{
    update();

    TapeSettings settings;
    settings.drive = drive.modulatedNormalisedValue;
    settings.warble = warble.modulatedNormalisedValue;
    settings.smear = smear.modulatedNormalisedValue;
    settings.fuzz = fuzz.modulatedNormalisedValue;
    settings.fuzzSmooth = fuzzSmooth.modulatedValue;
    settings.style = style.modulatedValue;
    settings.speeds = { speed.channels[0].modulatedNormalisedValue, speed.channels[1].modulatedNormalisedValue };
    settings.speedLink = speed.link.modulatedValue;
    settings.oversampling = oversampling.modulatedValue;
    return settings;
}
