#include <iostream>

#include "lib/harness.h"

int main() { return app_lib::lib::run_harness(std::cin, std::cout); }
