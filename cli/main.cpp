/*
 * Passes the command line to run and exits with its status.
 */
#include "Commands.h"

int main(int argc, char** argv)
{
    // With argc 1, run gets an empty vector.
    return morvane::cli::run(std::vector<std::string>(argv + 1, argv + argc));
}
