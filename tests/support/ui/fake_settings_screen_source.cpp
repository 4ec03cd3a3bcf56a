#include "fake_settings_screen_source.h"
