// Only in the coverage build: the linker sends every call of _exit and raise here
// (--wrap=_exit, --wrap=raise), so that the counts of a process ended by a crash handler, a
// death test's child or an interrupt handler's signal are written out like those of one that
// returns from main. Nothing of this is in the tool.
#ifdef SIXSUM_COVERAGE

extern "C" {
void __gcov_dump(void);
[[noreturn]] void __real__exit(int status);
int __real_raise(int signal_number);

[[noreturn]] void __wrap__exit(int status) {
  __gcov_dump();
  __real__exit(status);
}

int __wrap_raise(int signal_number) {
  __gcov_dump();
  return __real_raise(signal_number);
}
}

#endif
