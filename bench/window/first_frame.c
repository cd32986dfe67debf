/* Watches the virtual display from outside and prints {"drawnAt": epoch ms} once the
 * screen first shows a drawn page: more distinct colours than a bare window background
 * has (text drawn with anti-aliasing gives dozens). Used by bench/window_start.sh for the
 * studio and the bare window alike, so both are timed the same way, with no probe inside
 * the program.
 *
 *   first_frame [seconds]     # gives up after that many seconds (default 120): exit 1
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>

enum { kEnough = 24, kStep = 3 };

static double now_ms(void) {
  struct timeval tv;
  gettimeofday(&tv, NULL);
  return tv.tv_sec * 1000.0 + tv.tv_usec / 1000.0;
}

/* Distinct colours among every kStep-th pixel of every kStep-th row, counted up to kEnough. */
static int colours(XImage *image) {
  unsigned long seen[kEnough];
  int n = 0;
  for (int y = 0; y < image->height && n < kEnough; y += kStep)
    for (int x = 0; x < image->width && n < kEnough; x += kStep) {
      unsigned long p = XGetPixel(image, x, y);
      int known = 0;
      for (int i = 0; i < n && !known; ++i) known = seen[i] == p;
      if (!known) seen[n++] = p;
    }
  return n;
}

int main(int argc, char **argv) {
  const double give_up = now_ms() + 1000.0 * (argc > 1 ? atof(argv[1]) : 120);
  const struct timespec pause = {0, 10 * 1000 * 1000};
  /* A loaded display server may refuse a connection for a moment: ask again until the end. */
  Display *display;
  while (!(display = XOpenDisplay(NULL)) && now_ms() < give_up) nanosleep(&pause, NULL);
  if (!display) return fprintf(stderr, "first_frame: no display\n"), 2;
  Window root = DefaultRootWindow(display);
  XWindowAttributes attrs;
  XGetWindowAttributes(display, root, &attrs);
  while (now_ms() < give_up) {
    XImage *image = XGetImage(display, root, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
    const double at = now_ms();
    const int n = image ? colours(image) : 0;
    if (image) XDestroyImage(image);
    if (n >= kEnough) {
      printf("{\"drawnAt\":%.0f}\n", at);
      fflush(stdout);
      XCloseDisplay(display);
      return 0;
    }
    nanosleep(&pause, NULL);
  }
  XCloseDisplay(display);
  return 1;
}
