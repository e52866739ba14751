// Nimbrel's program: the one application object and the framework's entry.
#include "Nimbrel.h"

CNimbrelApp theApp;

int main(int argc, char** argv) { return AfxMain(argc, argv); }
