/* Preloaded into a program under measurement: notes the wall-clock time of
 * its first presented frame, whichever way SDL presents it, in the file
 * named by PRESENT_PROBE_OUT, then passes every call on unchanged. With
 * PRESENT_PROBE_LOG set, it also keeps the monotonic time of every present
 * and writes them there, one a line in seconds, when the program ends. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* dlsym answers with an object pointer; copying its bits is the portable
 * way to make a function pointer of it. */
static void* next_symbol(const char* name, size_t size, void* fn) {
    void* found = dlsym(RTLD_NEXT, name);
    memcpy(fn, &found, size);
    return found;
}

static int noted;

enum { most_presents = 1 << 16 };
static double presents[most_presents];
static int present_count;

static void note_present(void) {
    if (present_count < most_presents) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        presents[present_count++] = (double)now.tv_sec + now.tv_nsec / 1e9;
    }
}

__attribute__((destructor)) static void write_present_log(void) {
    const char* path = getenv("PRESENT_PROBE_LOG");
    FILE* out = path ? fopen(path, "w") : NULL;
    if (out) {
        for (int i = 0; i < present_count; ++i) {
            fprintf(out, "%.6f\n", presents[i]);
        }
        fclose(out);
    }
}

static void note_first_present(void) {
    note_present();
    if (noted) {
        return;
    }
    noted = 1;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const char* path = getenv("PRESENT_PROBE_OUT");
    FILE* out = path ? fopen(path, "w") : NULL;
    if (out) {
        fprintf(out, "%lld.%09ld\n", (long long)now.tv_sec, now.tv_nsec);
        fclose(out);
    }
}

void SDL_RenderPresent(void* renderer) {
    static void (*real)(void*);
    if (!real) {
        next_symbol("SDL_RenderPresent", sizeof real, &real);
    }
    real(renderer);
    note_first_present();
}

int SDL_UpdateWindowSurface(void* window) {
    static int (*real)(void*);
    if (!real) {
        next_symbol("SDL_UpdateWindowSurface", sizeof real, &real);
    }
    const int result = real(window);
    note_first_present();
    return result;
}
