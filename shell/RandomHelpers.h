#pragma once

#include <string>

// A number in the inclusive range between a and b, given in either order, from the C library's
// generator (seeded once by SeedRandom).
int RandomInRange(int a, int b);

// "0." followed by n random decimal digits; empty when n <= 0 or n > 260.
std::string RandomDigitString(int n);
