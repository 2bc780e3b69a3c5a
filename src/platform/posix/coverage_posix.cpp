// Only in the coverage build: the linker sends every call of _exit here (--wrap=_exit), so
// that the counts of a process ended by a crash handler, or by a death test's child, are
// written out like those of one that returns from main. Nothing of this is in the tool.
#ifdef SIXSUM_COVERAGE

extern "C" {
void __gcov_dump(void);
[[noreturn]] void __real__exit(int status);

[[noreturn]] void __wrap__exit(int status) {
  __gcov_dump();
  __real__exit(status);
}
}

#endif
