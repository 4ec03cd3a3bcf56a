#pragma once
#include "lib/features/voice/data/store.h"
#include "lib/features/auth/application/login.h"
#include "lib/features/voice/domain/call.h"
#include "lib/features/voice/presentation/call_view_model.h"
#include "lib/app/root.h"
