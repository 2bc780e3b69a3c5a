// The C library here checks no arguments on behalf of a handler: errno is all it sets.
bool pass_invalid_parameter() {
  return false;
}
