#include "karvel.h"

int main() { return 0; }
