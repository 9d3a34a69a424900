/*
 * Passes the command line to Module1::Main and exits with its result.
 */
#include "host/Module1.h"

int main(int argc, char** argv)
{
    return rufwerk::Module1::Main(argc, argv);
}
