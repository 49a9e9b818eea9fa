/*
 * Hands the command line to run_program and returns its result.
 */
#include "driver.hpp"

int main(int argc, char** argv) { return cometcsv::run_program(argc, argv); }
