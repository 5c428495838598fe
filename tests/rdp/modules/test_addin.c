/* A stand-in channel add-in: exports one entry point that answers a known value. */
int ENTRY_SYMBOL(void *entry_points) {
    (void)entry_points;
    return ENTRY_VALUE;
}
