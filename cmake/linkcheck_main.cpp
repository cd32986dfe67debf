// The entry point of the layer link checks (cmake/layers.cmake): these executables are
// linked, never run; linking them is the check.
int main() { return 0; }
