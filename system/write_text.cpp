#include "system/write_text.h"
