#include "quorel.h"
