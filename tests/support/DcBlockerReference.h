#pragma once

#include <cmath>
#include <vector>

namespace vendrel::test
{

/** The first-order DC-blocking high-pass that closes every tape stage, in
    double precision: the analogue RC high-pass mapped by the bilinear
    transform, -3 dB at `cornerHz`, unity gain at Nyquist. */
class DcBlockerReference
{
public:
    DcBlockerReference (double sampleRate, double cornerHz)
    {
        const auto k = std::tan (3.14159265358979323846 * cornerHz / sampleRate);
        gain = 1.0 / (1.0 + k);
        pole = (1.0 - k) / (1.0 + k);
    }

    double process (double x)
    {
        const auto y = gain * (x - previousInput) + pole * previousOutput;
        previousInput = x;
        previousOutput = y;
        return y;
    }

    /** The whole sequence through a fresh blocker. */
    static std::vector<double> filter (const std::vector<double>& input, double sampleRate, double cornerHz)
    {
        DcBlockerReference blocker (sampleRate, cornerHz);
        std::vector<double> output;
        output.reserve (input.size());

        for (const auto x : input)
            output.push_back (blocker.process (x));

        return output;
    }

    double gain = 1.0, pole = 0.0;

private:
    double previousInput = 0.0, previousOutput = 0.0;
};

} // namespace vendrel::test
