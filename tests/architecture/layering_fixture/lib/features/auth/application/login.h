#pragma once
#include "lib/features/auth/data/client.h"
