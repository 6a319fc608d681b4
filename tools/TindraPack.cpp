// tindra-pack: makes, inspects and embeds firmware packages and firmware sets.
#include <iostream>
#include <string>
#include <vector>

#include "PackCommands.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return tindra::packtools::runPackCommand(args, std::cout, std::cerr);
}
