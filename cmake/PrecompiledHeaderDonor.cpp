// Built only to produce the precompiled headers that the test executables reuse.
int main()
{
    return 0;
}
