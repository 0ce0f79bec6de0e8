// AddressSanitizer's defaults for every test binary (ASAN_OPTIONS adds to
// them). New memory is filled with a non-zero pattern, not only its first
// 4 KB, so that a reader running past the zero that ends what it was given
// shows as an overflow instead of stopping on leftover zeros.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options()
{
    return "max_malloc_fill_size=1048576";
}
#endif
