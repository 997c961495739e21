/* Whether the window can open its display, asked the way Qt's X11 platform opens it: exits 0
 * when the X server of $DISPLAY accepts a connection (authorisation included), 1 otherwise.
 * libxcb is opened at run time, so building this needs no X11 header. */
#include <dlfcn.h>
#include <stddef.h>

typedef void* (*connect_fn)(const char* display, int* screen);
typedef int (*has_error_fn)(void* connection);
typedef void (*disconnect_fn)(void* connection);

int main(void) {
    void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (xcb == NULL) return 1;
    connect_fn connect = (connect_fn)dlsym(xcb, "xcb_connect");
    has_error_fn has_error = (has_error_fn)dlsym(xcb, "xcb_connection_has_error");
    disconnect_fn disconnect = (disconnect_fn)dlsym(xcb, "xcb_disconnect");
    if (connect == NULL || has_error == NULL || disconnect == NULL) return 1;
    /* A NULL name: xcb reads $DISPLAY itself, and an unset one is an error. */
    void* connection = connect(NULL, NULL);
    const int failed = has_error(connection) != 0;
    disconnect(connection);
    return failed;
}
