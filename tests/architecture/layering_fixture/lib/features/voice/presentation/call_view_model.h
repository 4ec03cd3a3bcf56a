#pragma once
#include "lib/features/voice/application/service.h"
#include "lib/features/auth/domain/user.h"
#include "lib/features/voice/data/store.h"
