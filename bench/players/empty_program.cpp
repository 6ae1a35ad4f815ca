// A program that does nothing, with or without the engine's library linked in (and so loaded at exec):
// the difference is what linking the engine costs a process before it makes any call. Prints the number
// of shared objects the process maps.
#include <link.h>

#include <cstdio>

int main() {
  int objects = 0;
  dl_iterate_phdr([](dl_phdr_info*, size_t, void* count) { return ++*static_cast<int*>(count), 0; },
                  &objects);
  std::printf("objects=%d\n", objects);
  return 0;
}
