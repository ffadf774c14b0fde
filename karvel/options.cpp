#include "karvel.h"
