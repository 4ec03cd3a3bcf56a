#pragma once
#include "ortane/base/timer.h"
#include "lib/core/time/timer_source.h"
#include "lib/features/voice/domain/call.h"
#include "lib/app/root.h"
