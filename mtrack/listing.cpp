#include "mtrack.h"
