#pragma once
#include "lib/app/root.h"
