// The Qt application of this test program.
#include "support/qtenv.h"
