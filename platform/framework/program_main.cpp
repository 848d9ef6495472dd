// The program's entry point: the framework's, as on the device. It is kept
// out of the framework's library so that tests can link the library and run
// the application in-process.
#include "framework/startup.h"

int main(int argc, char** argv) { tp::framework::EndProcess(tp::framework::ProgramMainCatching(argc, argv)); }
