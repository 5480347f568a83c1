// The application program's entry: everything happens in lib::run.
#include "shell/run.h"

int main(int argc, char** argv) { return lib::run(argc, argv); }
