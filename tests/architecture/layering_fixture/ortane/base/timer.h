#pragma once
#include "ortane/base/exceptions.h"
#include "lib/core/time/clock.h"
#include "host/main_window.h"
