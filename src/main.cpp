#include <cstdio>
int main() { std::puts("Quintaris 0.4.1-beta.2"); return 0; }
