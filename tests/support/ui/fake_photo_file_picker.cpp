#include "fake_photo_file_picker.h"
