#include "dsp/TapeParameters.h"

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
