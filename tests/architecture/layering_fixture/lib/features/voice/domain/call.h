#pragma once
#include "lib/features/auth/domain/user.h"
#include "lib/core/time/clock.h"
#include "ortane/base/timer.h"
#include "lib/features/voice/data/store.h"
#include "lib/features/auth/application/login.h"
#include "lib/features/voice/presentation/call_view_model.h"
