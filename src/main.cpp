// Process entry: everything happens in run, which ends the process.
#include "lib/run.h"

int main() {
  korvenal::run();
}
