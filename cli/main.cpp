#include <cstdio>

int main() {
    std::puts("tallowmere-scan: the command-line scanner is being built.");
    return 0;
}
