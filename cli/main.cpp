#include <iostream>

#include "Railnum.h"

int main(int argc, char** argv)
{
    return RunRailnum(argc, argv, std::cout, std::cerr);
}
