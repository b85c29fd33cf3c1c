#include "app/Program.h"

int main(int argc, char* argv[])
{
    return VorlaShell::runProgram(argc, argv);
}
