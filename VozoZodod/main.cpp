/*
 * Process entry: passes the arguments on and returns the resulting exit code.
 */
#include "VozoZodod/Shell/VozoZododMain.h"

int main(int argc, char *argv[])
{
    return VozoZododMain::main(argc, argv);
}
