// Linked with one floor's whole library to prove that it needs nothing from the floors above.
int main()
{
    return 0;
}
