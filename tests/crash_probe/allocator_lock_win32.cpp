// The Windows heap gives a program no call that holds its lock while calling back.
bool fault_holding_the_allocator_lock() {
  return false;
}
