#pragma once
#include "lib/core/time/clock.h"
