#pragma once
#include "lib/features/voice/domain/call.h"
#include "lib/features/auth/data/client.h"
#include "lib/features/voice/application/service.h"
#include "lib/features/voice/presentation/call_view_model.h"
