// Linked with the whole of one layer of the framework and only the layers below it (core/CMakeLists.txt),
// so that a call from the layer up to a higher one fails the build as an unresolved symbol.
int main()
{
    return 0;
}
