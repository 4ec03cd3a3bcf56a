#pragma once
#include "lib/features/auth/domain/user.h"
