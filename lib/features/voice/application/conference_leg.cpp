#include "lib/features/voice/application/conference_leg.h"
