#pragma once

#include "core/processing/ProcessBlock.h"

/** A stage in an echo loop whose output lags its input by whole samples, and
    that can switch from one lag to another. The loop reads its line that
    many samples early, so that the echoes keep their time. While the stage
    switches, it crossfades from its current lag to the incoming one, and
    takes the audio for both: each read early by its own lag, so that the
    two paths line up. */
class LaggingFeedback
{
public:
    struct Lags
    {
        int current = 0, incoming = 0;
        bool switching = false;

        int largest() const noexcept { return switching && incoming > current ? incoming : current; }
    };

    virtual ~LaggingFeedback() = default;

    /** Takes the settings for the next piece of audio, starts a switch they
        ask for, and returns the lags of that piece. */
    virtual Lags beginPiece() noexcept = 0;

    /** Processes the piece in place. While switching, `incoming` holds the
        audio for the incoming lag, one pointer per channel of the block. */
    virtual void processPiece (bk::ProcessBlock<float>& block, const float* const* incoming) noexcept = 0;
};
