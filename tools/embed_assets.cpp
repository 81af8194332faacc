// Placeholder: replaced by the embedded-files generator.
#include <fstream>
int main(int, char** argv) { std::ofstream(argv[2]) << "// nothing embedded yet\n"; }
