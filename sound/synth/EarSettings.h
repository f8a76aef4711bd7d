#pragma once

namespace zelvaro {

// One ear's settings as a block takes them (each read once per block).
struct EarSettings {
    double level;      // tone amplitude, fraction of full scale
    double frequency;  // tone, Hz
    double noise;      // noise factor
    double lower;      // band edges, Hz
    double upper;
};

}  // namespace zelvaro
