// The sleeper child of the Windows tests: does nothing for a minute, unless it is ended first.
#include <chrono>
#include <thread>

int main() {
  std::this_thread::sleep_for(std::chrono::seconds(60));
}
