#include "fake_contacts_screen_source.h"
