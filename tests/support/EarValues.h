#pragma once

#include "Tinnitus.h"

namespace zelvaro::testing {

// One ear's settings, written into the record in one go: tone frequency (Hz) and level, noise
// factor, band edges (Hz).
struct EarValues {
    double frequency, level, noise, lower, upper;
};

inline void setLeft(Tinnitus& t, const EarValues& e) {
    t.linksFrequenz = e.frequency;
    t.linksLautstaerke = e.level;
    t.linksRauschenLautstaerke = e.noise;
    t.linksRauschenUntereGrenzfrequenz = e.lower;
    t.linksRauschenObereGrenzfrequenz = e.upper;
}

inline void setRight(Tinnitus& t, const EarValues& e) {
    t.rechtsFrequenz = e.frequency;
    t.rechtsLautstaerke = e.level;
    t.rechtsRauschenLautstaerke = e.noise;
    t.rechtsRauschenUntereGrenzfrequenz = e.lower;
    t.rechtsRauschenObereGrenzfrequenz = e.upper;
}

}  // namespace zelvaro::testing
