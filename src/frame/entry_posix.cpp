#include "frame/program.h"

// On POSIX the argument bytes are taken as given.
int main(int argc, char** argv) {
  return process_main(argc, argv, program_job);
}
