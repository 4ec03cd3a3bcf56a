#pragma once
#include "clock.h"
#include "../../features/voice/domain/call.h"
