/*
 * Hands the command line to pallorinMain, whose result becomes the exit status.
 */
#include "app/run.h"

int main(int argc, char** argv) { return pallorinMain(argc, argv); }
