#include "shell/run.h"

int main()
{
    return quorvel::shell::run();
}
