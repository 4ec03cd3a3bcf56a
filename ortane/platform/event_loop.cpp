#include "ortane/platform/event_loop.h"
