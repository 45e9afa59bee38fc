/*
 * Starts the program, which exits with the status `run` returns.
 */
#include "app/run.h"

int main()
{
    return quorvel::run();
}
