#include "shell/startup.h"

int main(int argc, char** argv) {
    return tavlin::runTavlin(argc, argv);
}
