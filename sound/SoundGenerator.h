#pragma once

// The sound model and engine in one include: the settings record and the engine.
#include "Sound.h"
#include "Tinnitus.h"
