#include "fake_login_actions.h"
