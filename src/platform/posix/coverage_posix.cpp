// Only in the coverage build: the linker sends every call of _exit and raise here
// (--wrap=_exit, --wrap=raise), so that the counts of a process ended by a crash handler, a
// death test's child or an interrupt handler's signal are written out like those of one that
// returns from main. Nothing of this is in the tool.
#ifdef SIXSUM_COVERAGE

#include <pthread.h>

extern "C" {
void __gcov_dump(void);
// The lock libgcov holds while it writes the counts.
extern pthread_mutex_t __gcov_mx;
[[noreturn]] void __real__exit(int status);
int __real_raise(int signal_number);

// A crash inside the write-out (memory running out at exit, say) comes back here with the
// lock held: its counts are lost, and the process ends rather than waiting on itself.
static void dump_counts() {
  if (pthread_mutex_trylock(&__gcov_mx) != 0) return;
  pthread_mutex_unlock(&__gcov_mx);
  __gcov_dump();
}

[[noreturn]] void __wrap__exit(int status) {
  dump_counts();
  __real__exit(status);
}

int __wrap_raise(int signal_number) {
  dump_counts();
  return __real_raise(signal_number);
}
}

#endif
