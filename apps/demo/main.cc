// The demo: shows the engine carrying a message between two engine clients on loopback.
#include <cstdio>

int main() {
  std::puts(
      "Palvor demo: the engine cannot carry a message yet, so there is nothing to demonstrate.\n"
      "Run ./run test to build and test what exists so far.");
  return 0;
}
