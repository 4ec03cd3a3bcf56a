#include "fake_desktop_session.h"
