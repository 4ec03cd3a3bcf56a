#pragma once
#include "lib/features/voice/presentation/call_view_model.h"
#include "lib/core/time/clock.h"
#include "ortane/base/timer.h"
#include "host/main_window.h"
