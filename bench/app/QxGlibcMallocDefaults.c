/* Preloaded into the program by bench/app/QxProgramCpuBench.py as a baseline: every mallopt call
 * succeeds and changes nothing, so the allocator keeps glibc's own settings, which adapt to the
 * blocks the program frees. The start-up heap then finds no stretch and reserves none. */

int mallopt(int param, int value) {
  (void)param;
  (void)value;
  return 1;
}
