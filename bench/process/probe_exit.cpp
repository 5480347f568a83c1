// Benchmark probe: a statically linked program that only returns 0, the cost
// of starting and ending one process.
int main() {
  return 0;
}
